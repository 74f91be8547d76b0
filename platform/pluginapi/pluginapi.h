/* Plug-in interface shared by the host (plughost) and the modules (filter and
 * file-format plug-ins): selectors, result codes, image modes, the records the
 * host hands to an entry point and every callback table reachable from them.
 *
 * Plain C, no code: host and modules are built separately and only agree on
 * these layouts, so nothing here may depend on C++ types. Field names follow
 * the names the published host interface uses, so module code reads the way
 * plug-in authors expect. Four-character codes are 32-bit numbers with the
 * first character in the most significant byte ('8BIM' = 0x3842494D).
 *
 * Ownership: everything reachable from a record belongs to the host and is
 * valid only during the call that handed it in; handles and buffers live
 * until disposed through the procs that made them. */
#ifndef VALLO_PLATFORM_PLUGINAPI_H
#define VALLO_PLATFORM_PLUGINAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- scalar types ---------------------------------------------------------- */

typedef int16_t OSErr;      /* host result code: 0 success, negative failure */
typedef uint32_t OSType;    /* four-character code */
typedef uint32_t ResType;   /* four-character resource type */
typedef int32_t Fixed;      /* 16.16 fixed point: 1.0 = 0x00010000 */
typedef uint8_t Boolean;    /* 0 false, any other value true */
typedef char* Ptr;
typedef unsigned char Str255[256]; /* length byte followed by up to 255 bytes */
typedef const unsigned char* ConstStr255Param;

/* A block of movable host memory. Opaque: lock it to get an address. */
typedef struct PIHandleRecord* Handle;
/* A host pixel buffer (buffer procs). Opaque. */
typedef struct PIBufferRecord* BufferID;

#define PI_FOURCC(a, b, c, d) \
  ((OSType)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
            ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

#define PI_FIXED_ONE ((Fixed)0x00010000)

/* ---- entry point and selectors --------------------------------------------- */

/* Every module exports one entry point of this type (C linkage). `record` is
 * an AboutRecord for the about selector (0), else the FilterRecord or
 * FormatRecord; `data` is the host-kept word the module may keep a handle or
 * pointer in between calls; the module writes its result into *result. */
typedef void (*PIEntryProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);

enum {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5
};

enum {
  formatSelectorAbout = 0,
  formatSelectorReadPrepare = 1,
  formatSelectorReadStart = 2,
  formatSelectorReadContinue = 3,
  formatSelectorReadFinish = 4,
  formatSelectorOptionsPrepare = 5,
  formatSelectorOptionsStart = 6,
  formatSelectorOptionsContinue = 7,
  formatSelectorOptionsFinish = 8,
  formatSelectorEstimatePrepare = 9,
  formatSelectorEstimateStart = 10,
  formatSelectorEstimateContinue = 11,
  formatSelectorEstimateFinish = 12,
  formatSelectorWritePrepare = 13,
  formatSelectorWriteStart = 14,
  formatSelectorWriteContinue = 15,
  formatSelectorWriteFinish = 16,
  formatSelectorFilterFile = 17
};

/* ---- result codes ------------------------------------------------------------ */

enum {
  noErr = 0,
  readErr = -19,                    /* platform file read failed */
  writErr = -20,                    /* platform file write failed */
  ioErr = -36,
  eofErr = -39,                     /* end of file before the bytes wanted */
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  userCanceledErr = -128,
  errMissingParameter = -1715,      /* read descriptor: a listed key was absent */
  filterBadParameters = -30100,
  filterBadMode = -30101,
  formatBadParameters = -30500,
  formatCannotRead = -30501,
  errPlugInHostInsufficient = -30900,
  errPlugInPropertyUndefined = -30901, /* property procs: unknown property */
  errHostDoesNotSupportColStep = -30902,
  errInvalidSamplePoint = -30903,
  errReportString = -30904,         /* the module put a message in errorString */
  errUnknownPort = -30910,
  errUnsupportedColorConversion = -30913 /* colour services cannot convert */
};

/* ---- image modes (FilterRecord / FormatRecord `imageMode`) ------------------- */

enum {
  plugInModeBitmap = 0,
  plugInModeGrayScale = 1,
  plugInModeIndexedColor = 2,
  plugInModeRGBColor = 3,
  plugInModeCMYKColor = 4,
  plugInModeHSLColor = 5,
  plugInModeHSBColor = 6,
  plugInModeMultichannel = 7,
  plugInModeDuotone = 8,
  plugInModeLabColor = 9,
  plugInModeGray16 = 10,
  plugInModeRGB48 = 11,
  plugInModeLab48 = 12,
  plugInModeCMYK64 = 13,
  plugInModeDeepMultichannel = 14,
  plugInModeDuotone16 = 15
};

/* Bits of FormatRecord `hostModes`: the modes the host can hold. */
#define PI_MODE_BIT(mode) ((int32_t)1 << (mode))

/* ---- geometry and colour ------------------------------------------------------ */

typedef struct Point {
  int16_t v; /* row */
  int16_t h; /* column */
} Point;

/* Bottom and right are exclusive. */
typedef struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
} Rect;

typedef struct VRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
} VRect;

typedef struct VPoint {
  int32_t v;
  int32_t h;
} VPoint;

typedef struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
} RGBColor;

/* A colour in the document's mode, one byte per channel. */
typedef uint8_t FilterColor[4];
typedef uint8_t LookUpTable[256];
typedef int16_t PlaneMap[16];

/* Monitor description; every value 16.16 fixed point. A zero gamma means the
 * host has no description to give. Chromaticities are CIE x, y. */
typedef struct PlugInMonitor {
  Fixed gamma;
  Fixed redX;
  Fixed redY;
  Fixed greenX;
  Fixed greenY;
  Fixed blueX;
  Fixed blueY;
  Fixed whiteX;
  Fixed whiteY;
  Fixed ambient;
} PlugInMonitor;

/* Host window information. `hwnd` is the parent window of any dialog the
 * module opens (0: none; the windowing layer then centres on the screen). */
typedef struct PlatformData {
  intptr_t hwnd;
} PlatformData;

/* ---- simple procedures ---------------------------------------------------------- */

typedef Boolean (*TestAbortProc)(void);                      /* true: stop now */
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef void (*HostProc)(int16_t selector, intptr_t* data);  /* host-specific */
typedef void (*ProcessEventProc)(void* event);
/* Asks the host for the data described by the request fields (inRect, outRect,
 * planes, inputRate, padding ...). Before delivering it the host takes back
 * what the module wrote into the previous output buffer. */
typedef OSErr (*AdvanceStateProc)(void);

/* ---- handle procedures ------------------------------------------------------------ */

typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32_t (*GetPIHandleSizeProc)(Handle h);
typedef OSErr (*SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);  /* null on failure */
typedef void (*UnlockPIHandleProc)(Handle h);
typedef void (*RecoverSpaceProc)(int32_t size);
typedef void (*DisposeRegularHandlePIHandleProc)(Handle h);

enum { kCurrentHandleProcsVersion = 1, kCurrentHandleProcsCount = 8 };

typedef struct HandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  SetPIHandleSizeProc setSizeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
  RecoverSpaceProc recoverSpaceProc;
  DisposeRegularHandlePIHandleProc disposeRegularHandleProc;
} HandleProcs;

/* ---- buffer procedures ------------------------------------------------------------ */

typedef OSErr (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef Ptr (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)(void);  /* bytes still available */
typedef int32_t (*ReserveProc)(int32_t size);

enum { kCurrentBufferProcsVersion = 2, kCurrentBufferProcsCount = 6 };

typedef struct BufferProcs {
  int16_t bufferProcsVersion;
  int16_t numBufferProcs;
  AllocateBufferProc allocateProc;
  LockBufferProc lockProc;
  UnlockBufferProc unlockProc;
  FreeBufferProc freeProc;
  BufferSpaceProc spaceProc;
  ReserveProc reserveProc;
} BufferProcs;

/* ---- resource procedures (document resources such as paths) ------------------------- */

typedef int16_t (*CountPIResourcesProc)(ResType type);
typedef Handle (*GetPIResourceProc)(ResType type, int16_t index);
typedef void (*DeletePIResourceProc)(ResType type, int16_t index);
typedef OSErr (*AddPIResourceProc)(ResType type, Handle data);

enum { kCurrentResourceProcsVersion = 3, kCurrentResourceProcsCount = 4 };

typedef struct ResourceProcs {
  int16_t resourceProcsVersion;
  int16_t numResourceProcs;
  CountPIResourcesProc countProc;
  GetPIResourceProc getProc;
  DeletePIResourceProc deleteProc;
  AddPIResourceProc addProc;
} ResourceProcs;

/* ---- displayPixels and the drawing context ----------------------------------------- */

typedef struct PSPixelMask {
  struct PSPixelMask* next;
  void* maskData;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t maskDescription; /* kSimplePSMask 0, kBlackMatPSMask 1, ... */
} PSPixelMask;

/* An image handed to displayPixels. Interleaved data: colBytes per pixel,
 * planeBytes between the channels of one pixel. */
typedef struct PSPixelMap {
  int32_t version;     /* 1 */
  VRect bounds;        /* rectangle the data describes */
  int32_t imageMode;   /* plugInMode... */
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  void* baseAddr;      /* pixel at (bounds.top, bounds.left) */
  PSPixelMask* mat;
  PSPixelMask* masks;
  int32_t maskPhaseRow;
  int32_t maskPhaseCol;
} PSPixelMap;

/* The surface displayPixels draws into. Modules pass it as `platformContext`
 * (their dialog's off-screen surface); the host writes the converted pixels
 * and then calls `invalidate`, if set, so the owner can show them. */
enum {
  PIDrawFormatRGB24 = 1, /* bytes R, G, B */
  PIDrawFormatXRGB32 = 2 /* 32-bit native words 0xffRRGGBB (as Qt's RGB32) */
};

typedef struct PIDrawContext {
  uint8_t* pixels;  /* row 0, column 0 of the surface */
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  int32_t format;   /* PIDrawFormat... */
  /* Optional: told which part of the surface changed (bottom/right exclusive). */
  void (*invalidate)(void* owner, int32_t top, int32_t left, int32_t bottom, int32_t right);
  void* owner;
} PIDrawContext;

/* Draws `srcRect` of `source` with its top-left at (dstRow, dstCol) of the
 * PIDrawContext passed as platformContext; everything is clipped to both. */
typedef OSErr (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect,
                                   int32_t dstRow, int32_t dstCol, void* platformContext);

/* ---- colour services ------------------------------------------------------------------ */

enum {
  plugIncolorServicesChooseColor = 0,
  plugIncolorServicesConvertColor = 1,
  plugIncolorServicesSamplePoint = 2,
  plugIncolorServicesGetSpecialColor = 3
};

enum {
  plugIncolorServicesChosenSpace = -1,
  plugIncolorServicesRGBSpace = 0,
  plugIncolorServicesHSBSpace = 1,
  plugIncolorServicesCMYKSpace = 2,
  plugIncolorServicesLabSpace = 3,
  plugIncolorServicesGraySpace = 4,
  plugIncolorServicesHSLSpace = 5,
  plugIncolorServicesXYZSpace = 6
};

enum { plugIncolorServicesBackgroundColor = 0, plugIncolorServicesForegroundColor = 1 };

/* Components: RGB, CMYK and grey 0..255 (CMYK as ink coverage 255 = none,
 * i.e. 255 - percentage * 2.55, the usual host convention); HSB/HSL hue
 * 0..359, others 0..255. */
typedef struct ColorServicesInfo {
  int32_t infoSize;          /* sizeof(ColorServicesInfo); hosts accept 36 (the 32-bit size) and up */
  int16_t selector;          /* plugIncolorServices... */
  int16_t sourceSpace;
  int16_t resultSpace;       /* plugIncolorServicesChosenSpace: whatever the user picks */
  Boolean resultGamutInfoValid;
  Boolean resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16_t colorComponents[4]; /* in: source colour; out: result colour */
  void* reserved;
  union {
    Str255* pickerPrompt;    /* ChooseColor: length-prefixed UTF-8 text, or null */
    Point* globalSamplePoint;
    int32_t specialColorID;
  } selectorParameter;
} ColorServicesInfo;

typedef OSErr (*ColorServicesProc)(ColorServicesInfo* info);

/* ---- property procedures ----------------------------------------------------------------- */

#define kPhotoshopSignature PI_FOURCC('8', 'B', 'I', 'M')
#define propNumberOfChannels PI_FOURCC('n', 'u', 'c', 'h') /* simple */
#define propChannelName PI_FOURCC('n', 'm', 'c', 'h')      /* complex: text, index = channel */
#define propImageMode PI_FOURCC('m', 'o', 'd', 'e')        /* simple */
#define propNumberOfPaths PI_FOURCC('n', 'u', 'p', 'a')
#define propTitle PI_FOURCC('t', 'i', 't', 'l')            /* complex: text, no terminator */
#define propBigNudgeH PI_FOURCC('b', 'n', 'd', 'H')
#define propBigNudgeV PI_FOURCC('b', 'n', 'd', 'V')
#define propCaption PI_FOURCC('c', 'a', 'p', 'n')
#define propSerialString PI_FOURCC('s', 's', 't', 'r')
#define propHardwareGammaTable PI_FOURCC('h', 'g', 'a', 'm')
#define propInterpolationMethod PI_FOURCC('i', 'n', 't', 'p')
#define propWatchSuspension PI_FOURCC('w', 't', 'c', 'h')
#define propCopyright PI_FOURCC('c', 'p', 'y', 'r')
#define propURL PI_FOURCC('U', 'R', 'L', ' ')
#define propDocumentWidth PI_FOURCC('d', 'o', 'c', 'W')
#define propDocumentHeight PI_FOURCC('d', 'o', 'c', 'H')

/* A complex property comes back as a new handle the caller disposes. */
typedef OSErr (*GetPropertyProc)(OSType signature, OSType key, int32_t index,
                                 intptr_t* simpleProperty, Handle* complexProperty);
typedef OSErr (*SetPropertyProc)(OSType signature, OSType key, int32_t index,
                                 intptr_t simpleProperty, Handle complexProperty);

enum { kCurrentPropertyProcsVersion = 1, kCurrentPropertyProcsCount = 2 };

typedef struct PropertyProcs {
  int16_t propertyProcsVersion;
  int16_t numPropertyProcs;
  GetPropertyProc getPropertyProc;
  SetPropertyProc setPropertyProc;
} PropertyProcs;

/* ---- descriptors (scripting parameters) --------------------------------------------------- */

typedef OSType DescriptorKeyID;
typedef OSType DescriptorTypeID;
typedef OSType DescriptorEnumID;
typedef OSType DescriptorEnumTypeID;
typedef OSType DescriptorUnitID;
typedef OSType DescriptorClassID;
typedef OSType DescType;
typedef Handle PIDescriptorHandle;
typedef struct PIOpaqueReadDescriptor* PIReadDescriptor;
typedef struct PIOpaqueWriteDescriptor* PIWriteDescriptor;
/* Zero-terminated list of the keys a module wants to read. */
typedef DescriptorKeyID DescriptorKeyIDArray[];

/* Value types as they appear in getKeyProc's `type`. */
#define typeInteger PI_FOURCC('l', 'o', 'n', 'g')
#define typeFloat PI_FOURCC('d', 'o', 'u', 'b')
#define typeUnitFloat PI_FOURCC('U', 'n', 't', 'F')
#define typeBoolean PI_FOURCC('b', 'o', 'o', 'l')
#define typeText PI_FOURCC('T', 'E', 'X', 'T')
#define typeChar PI_FOURCC('T', 'E', 'X', 'T')
#define typeAlias PI_FOURCC('a', 'l', 'i', 's')
#define typeEnumerated PI_FOURCC('e', 'n', 'u', 'm')
#define typeType PI_FOURCC('t', 'y', 'p', 'e')
#define typeClass PI_FOURCC('t', 'y', 'p', 'e')
#define typeObject PI_FOURCC('O', 'b', 'j', 'c')
#define typeObjectSpecifier PI_FOURCC('o', 'b', 'j', ' ')
#define typePath PI_FOURCC('P', 't', 'h', ' ')
#define typeNull PI_FOURCC('n', 'u', 'l', 'l')
#define typeImageReference PI_FOURCC('#', 'I', 'm', 'R')

/* playInfo: what the host wants done with the dialog on a replayed step. */
enum { plugInDialogDontDisplay = 0, plugInDialogDisplay = 1, plugInDialogSilent = 2 };
/* recordInfo: what the module tells the host about its dialog when recording. */
enum { plugInDialogOptional = 0, plugInDialogRequired = 1, plugInDialogNone = 2 };

typedef struct PIDescriptorSimpleReference {
  DescType desiredClass;
  DescType keyForm;
  struct {
    Str255 name;
    int32_t index;
    DescType type;
    DescType value;
  } keyData;
} PIDescriptorSimpleReference;

typedef PIReadDescriptor (*OpenReadDescriptorProc)(PIDescriptorHandle descriptor,
                                                   DescriptorKeyIDArray keys);
/* Returns errMissingParameter when a key of the open list was never read. */
typedef OSErr (*CloseReadDescriptorProc)(PIReadDescriptor reader);
/* Moves to the next stored key; false when there is none left. */
typedef Boolean (*GetKeyProc)(PIReadDescriptor reader, DescriptorKeyID* key, DescType* type,
                              int32_t* flags);
typedef OSErr (*GetIntegerProc)(PIReadDescriptor reader, int32_t* value);
typedef OSErr (*GetFloatProc)(PIReadDescriptor reader, double* value);
typedef OSErr (*GetUnitFloatProc)(PIReadDescriptor reader, DescriptorUnitID* unit, double* value);
typedef OSErr (*GetBooleanProc)(PIReadDescriptor reader, Boolean* value);
/* Hands out a new handle holding the text (no terminator); the caller disposes it. */
typedef OSErr (*GetTextProc)(PIReadDescriptor reader, Handle* value);
typedef OSErr (*GetAliasProc)(PIReadDescriptor reader, Handle* value);
typedef OSErr (*GetEnumeratedProc)(PIReadDescriptor reader, DescriptorEnumID* value);
typedef OSErr (*GetClassProc)(PIReadDescriptor reader, DescriptorClassID* value);
typedef OSErr (*GetSimpleReferenceProc)(PIReadDescriptor reader, PIDescriptorSimpleReference* value);
typedef OSErr (*GetObjectProc)(PIReadDescriptor reader, DescriptorClassID* type,
                               PIDescriptorHandle* value);
typedef OSErr (*GetCountProc)(PIReadDescriptor reader, uint32_t* value);
typedef OSErr (*GetStringProc)(PIReadDescriptor reader, Str255* value);
typedef OSErr (*GetPinnedIntegerProc)(PIReadDescriptor reader, int32_t min, int32_t max,
                                      int32_t* value);
typedef OSErr (*GetPinnedFloatProc)(PIReadDescriptor reader, const double* min, const double* max,
                                    double* value);
typedef OSErr (*GetPinnedUnitFloatProc)(PIReadDescriptor reader, const double* min,
                                        const double* max, DescriptorUnitID* unit, double* value);

enum { kCurrentReadDescriptorProcsVersion = 0, kCurrentReadDescriptorProcsCount = 18 };

typedef struct ReadDescriptorProcs {
  int16_t readDescriptorProcsVersion;
  int16_t numReadDescriptorProcs;
  OpenReadDescriptorProc openReadDescriptorProc;
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;
  GetIntegerProc getIntegerProc;
  GetFloatProc getFloatProc;
  GetUnitFloatProc getUnitFloatProc;
  GetBooleanProc getBooleanProc;
  GetTextProc getTextProc;
  GetAliasProc getAliasProc;
  GetEnumeratedProc getEnumeratedProc;
  GetClassProc getClassProc;
  GetSimpleReferenceProc getSimpleReferenceProc;
  GetObjectProc getObjectProc;
  GetCountProc getCountProc;
  GetStringProc getStringProc;
  GetPinnedIntegerProc getPinnedIntegerProc;
  GetPinnedFloatProc getPinnedFloatProc;
  GetPinnedUnitFloatProc getPinnedUnitFloatProc;
} ReadDescriptorProcs;

typedef PIWriteDescriptor (*OpenWriteDescriptorProc)(void);
/* Hands out the finished descriptor as a new handle (owned by whoever keeps
 * it in PIDescriptorParameters). */
typedef OSErr (*CloseWriteDescriptorProc)(PIWriteDescriptor writer, PIDescriptorHandle* descriptor);
typedef OSErr (*PutIntegerProc)(PIWriteDescriptor writer, DescriptorKeyID key, int32_t value);
typedef OSErr (*PutFloatProc)(PIWriteDescriptor writer, DescriptorKeyID key, const double* value);
typedef OSErr (*PutUnitFloatProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                                  DescriptorUnitID unit, const double* value);
typedef OSErr (*PutBooleanProc)(PIWriteDescriptor writer, DescriptorKeyID key, Boolean value);
/* Copies the handle's bytes; the caller keeps and disposes its handle. */
typedef OSErr (*PutTextProc)(PIWriteDescriptor writer, DescriptorKeyID key, Handle value);
typedef OSErr (*PutAliasProc)(PIWriteDescriptor writer, DescriptorKeyID key, Handle value);
typedef OSErr (*PutEnumeratedProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                                   DescriptorTypeID type, DescriptorEnumID value);
typedef OSErr (*PutClassProc)(PIWriteDescriptor writer, DescriptorKeyID key, DescriptorTypeID value);
typedef OSErr (*PutSimpleReferenceProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                                        const PIDescriptorSimpleReference* value);
typedef OSErr (*PutObjectProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                               DescriptorClassID type, PIDescriptorHandle value);
typedef OSErr (*PutCountProc)(PIWriteDescriptor writer, DescriptorKeyID key, uint32_t count);
typedef OSErr (*PutStringProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                               ConstStr255Param value);
typedef OSErr (*PutScopedClassProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                                    DescriptorTypeID value);
typedef OSErr (*PutScopedObjectProc)(PIWriteDescriptor writer, DescriptorKeyID key,
                                     DescriptorClassID type, PIDescriptorHandle value);

enum { kCurrentWriteDescriptorProcsVersion = 0, kCurrentWriteDescriptorProcsCount = 16 };

typedef struct WriteDescriptorProcs {
  int16_t writeDescriptorProcsVersion;
  int16_t numWriteDescriptorProcs;
  OpenWriteDescriptorProc openWriteDescriptorProc;
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  PutIntegerProc putIntegerProc;
  PutFloatProc putFloatProc;
  PutUnitFloatProc putUnitFloatProc;
  PutBooleanProc putBooleanProc;
  PutTextProc putTextProc;
  PutAliasProc putAliasProc;
  PutEnumeratedProc putEnumeratedProc;
  PutClassProc putClassProc;
  PutSimpleReferenceProc putSimpleReferenceProc;
  PutObjectProc putObjectProc;
  PutCountProc putCountProc;
  PutStringProc putStringProc;
  PutScopedClassProc putScopedClassProc;
  PutScopedObjectProc putScopedObjectProc;
} WriteDescriptorProcs;

enum { kCurrentDescriptorParametersVersion = 0 };

/* The scripting channel of one call. On a replayed step `descriptor` holds
 * what the module wrote when the step was recorded (the module disposes it
 * after reading and clears the field); on finish the module puts its new
 * descriptor there and sets recordInfo. */
typedef struct PIDescriptorParameters {
  int16_t descriptorParametersVersion;
  int16_t playInfo;   /* plugInDialogDontDisplay / Display / Silent */
  int16_t recordInfo; /* plugInDialogOptional / Required / None */
  PIDescriptorHandle descriptor;
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
} PIDescriptorParameters;

/* ---- basic suite --------------------------------------------------------------------------- */

typedef int32_t SPErr;
enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x532D5375 /* 'S!Su' */ };

/* Minimal suite broker: modules may ask for suites by name and version; this
 * host offers memory blocks and the notice suite below, and AcquireSuite
 * reports not-found for every other name. */
typedef struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  Boolean (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
  SPErr (*Undefined)(void);
} SPBasicSuite;

/* ---- notice suite (plughost's own) ----------------------------------------------------------- */

/* What a call did that succeeded but that the user should hear of: a file
 * that decoded only in part, a scripting value that was damaged and read as
 * far as it went. plughost offers this suite through AcquireSuite; other
 * hosts do not, and a module that cannot acquire it simply says nothing, so
 * its behaviour towards them is unchanged. The host words the message itself
 * (it knows which file or action was meant); `detail` is the module's own
 * short, plain-ASCII explanation (for a file written: its path), or null. */
#define kValloNoticeSuite "Vallo Notice Suite"
#define kValloNoticeSuiteVersion 1

enum {
  kValloNoticePartialImage = 1,   /* the file ended (or broke off) early; the rest of the image is filler */
  kValloNoticeDamagedScript = 2,  /* a scripting value was damaged; what could be read was used */
  kValloNoticeFileWritten = 3     /* the run wrote this file (detail: its path) instead of changing the image */
};

typedef struct ValloNoticeSuite {
  void (*notice)(int32_t code, const char* detail);
} ValloNoticeSuite;

/* Passes a notice to a host that offers the suite; says nothing otherwise. */
static inline void ValloNoticeToHost(SPBasicSuite* basic, int32_t code, const char* detail) {
  const void* suite = 0;
  if (!basic || !basic->AcquireSuite) return;
  if (basic->AcquireSuite(kValloNoticeSuite, kValloNoticeSuiteVersion, &suite) != kSPNoError || !suite) return;
  if (((const ValloNoticeSuite*)suite)->notice) ((const ValloNoticeSuite*)suite)->notice(code, detail);
  if (basic->ReleaseSuite) basic->ReleaseSuite(kValloNoticeSuite, kValloNoticeSuiteVersion);
}

/* ---- about record ---------------------------------------------------------------------------- */

typedef struct AboutRecord {
  void* platformData;   /* PlatformData* */
  SPBasicSuite* sSPBasic;
  void* plugInRef;
  char reserved[244];
} AboutRecord;

/* ---- filter record ------------------------------------------------------------------------------ */

/* Sampling the host offers for inputRate above 1.0. */
enum {
  hostDoesNotSupportSampling = 0,
  hostSupportsIntegralSampling = 1,
  hostSupportsFractionalSampling = 2
};

/* inputPadding / outputPadding / maskPadding: 0..255 fills pixels outside the
 * image with that value (scaled to the sample range), or one of these. */
enum {
  plugInWantsEdgeReplication = -1,
  plugInDoesNotWantPadding = -2,
  plugInWantsErrorOnBoundsException = -3
};

/* filterCase: the kind of data the filter is run on. */
enum {
  filterCaseUnsupported = -1,
  filterCaseFlatImageNoSelection = 1,
  filterCaseFlatImageWithSelection = 2,
  filterCaseFloatingSelection = 3,
  filterCaseEditableTransparencyNoSelection = 4,
  filterCaseEditableTransparencyWithSelection = 5,
  filterCaseProtectedTransparencyNoSelection = 6,
  filterCaseProtectedTransparencyWithSelection = 7
};

enum { piLayoutTraditional = 0, piLayoutRowsColumnsPlanes = 1, piLayoutRowsPlanesColumns = 2 };

/* The filter's view of the document. Request fields (inRect, outRect,
 * maskRect, planes, inputRate, padding) are written by the module before it
 * calls advanceState; data fields (inData, outData, maskData, row bytes) are
 * written by the host. Samples are interleaved: inHiPlane - inLoPlane + 1
 * per pixel, 1 byte at depth 8, 2 bytes (0..32768) at depth 16. With
 * inputRate r > 1.0, inRect is in sampled coordinates: the host delivers the
 * image area inRect * r reduced by r. */
typedef struct FilterRecord {
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;          /* kept by the host from one run to the next */

  Point imageSize;            /* whole document, v = rows, h = columns */
  int16_t planes;             /* channels of the target, colour first, then extra planes */
  Rect filterRect;            /* area to filter (selection bounds) */

  RGBColor background;
  RGBColor foreground;

  int32_t maxSpace;           /* prepare: budget in; what the module keeps out */
  int32_t bufferSpace;        /* prepare: what the host must set aside for its buffers */

  Rect inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  Rect outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;

  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;

  Boolean isFloating;
  Boolean haveMask;
  Boolean autoMask;

  Rect maskRect;
  void* maskData;             /* one byte per pixel, 255 = fully selected */
  int32_t maskRowBytes;

  FilterColor backColor;
  FilterColor foreColor;

  OSType hostSig;
  HostProc hostProc;

  int16_t imageMode;          /* plugInMode... */
  Fixed imageHRes;            /* pixels per inch, 16.16 */
  Fixed imageVRes;

  Point floatCoord;
  Point wholeSize;

  PlugInMonitor monitor;

  void* platformData;         /* PlatformData* */

  BufferProcs* bufferProcs;
  ResourceProcs* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;

  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  int16_t wantLayout;
  int16_t filterCase;         /* filterCase... */
  int16_t dummyPlaneValue;
  void* premiereHook;

  AdvanceStateProc advanceState;

  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  GetPropertyProc getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  int16_t inputPadding;
  int16_t outputPadding;
  int16_t maskPadding;
  char samplingSupport;       /* hostDoesNotSupportSampling / ... */
  char reservedByte;
  Fixed inputRate;            /* 16.16; 1.0 = full resolution */
  Fixed maskRate;

  ColorServicesProc colorServices;

  int16_t inLayerPlanes;
  int16_t inTransparencyMask;
  int16_t inLayerMasks;
  int16_t inInvertedLayerMasks;
  int16_t inNonLayerPlanes;
  int16_t outLayerPlanes;
  int16_t outTransparencyMask;
  int16_t outLayerMasks;
  int16_t outInvertedLayerMasks;
  int16_t outNonLayerPlanes;
  int16_t absLayerPlanes;
  int16_t absTransparencyMask;
  int16_t absLayerMasks;
  int16_t absInvertedLayerMasks;
  int16_t absNonLayerPlanes;

  int16_t inPreDummyPlanes;
  int16_t inPostDummyPlanes;
  int16_t outPreDummyPlanes;
  int16_t outPostDummyPlanes;

  int32_t inColumnBytes;      /* bytes from one pixel to the next */
  int32_t inPlaneBytes;       /* bytes from one plane to the next within a pixel */
  int32_t outColumnBytes;
  int32_t outPlaneBytes;

  void* imageServicesProcs;
  PropertyProcs* propertyProcs;

  int16_t inTileHeight;
  int16_t inTileWidth;
  Point inTileOrigin;
  int16_t absTileHeight;
  int16_t absTileWidth;
  Point absTileOrigin;
  int16_t outTileHeight;
  int16_t outTileWidth;
  Point outTileOrigin;
  int16_t maskTileHeight;
  int16_t maskTileWidth;
  Point maskTileOrigin;

  PIDescriptorParameters* descriptorParameters;
  Str255* errorString;        /* text for errReportString */

  void* channelPortProcs;
  void* documentInfo;

  SPBasicSuite* sSPBasic;
  void* plugInRef;

  int32_t depth;              /* bits per sample: 8 or 16 (0 from old hosts: 8) */

  Handle iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;

  char reserved[64];
} FilterRecord;

/* ---- format record ------------------------------------------------------------------------------- */

/* The file-format module's view of the file and the document. `dataFork` is
 * the open file (a POSIX descriptor here) that the module reads, writes and
 * seeks itself. Reading: the module sets the image fields, then in continue
 * points `data` at a band and sets theRect, loPlane/hiPlane, colBytes,
 * rowBytes, planeBytes; the host copies the band into the document; a null
 * `data` ends the read. Writing: the module sets theRect and planes and
 * calls advanceState, the host fills `data`. */
typedef struct FormatRecord {
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;

  int32_t maxData;            /* memory the module may use; the module may lower it */
  int32_t minDataBytes;       /* estimate: file size range */
  int32_t maxDataBytes;
  int32_t minRsrcBytes;
  int32_t maxRsrcBytes;

  intptr_t dataFork;          /* open file: a POSIX file descriptor */
  int16_t rsrcFork;
  void* fileSpec;             /* const char* path of the file */

  int16_t imageMode;          /* plugInMode... */
  Point imageSize;            /* v = rows, h = columns */
  int16_t depth;              /* bits per sample: 1, 8 or 16 */
  int16_t planes;

  Fixed imageHRes;            /* pixels per inch, 16.16 */
  Fixed imageVRes;

  LookUpTable redLUT;         /* indexed and duotone only */
  LookUpTable greenLUT;
  LookUpTable blueLUT;

  void* data;                 /* band of pixels; null ends a read */
  Rect theRect;               /* rows and columns the band covers */
  int16_t loPlane;
  int16_t hiPlane;
  int16_t colBytes;
  int32_t rowBytes;
  int32_t planeBytes;
  PlaneMap planeMap;

  Boolean canTranspose;
  Boolean needTranspose;

  OSType hostSig;             /* 'PSPI' marks a host that wants a cancel as an error */
  HostProc hostProc;

  int16_t hostModes;          /* PI_MODE_BIT(mode) for every mode the host can hold */

  Handle revertInfo;
  NewPIHandleProc hostNewHdl;
  DisposePIHandleProc hostDisposeHdl;

  Handle imageRsrcData;       /* document resources read or to be written */
  int32_t imageRsrcSize;

  PlugInMonitor monitor;
  void* platformData;         /* PlatformData* */

  BufferProcs* bufferProcs;
  ResourceProcs* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;

  OSType fileType;
  ColorServicesProc colorServices;
  AdvanceStateProc advanceState;
  PropertyProcs* propertyProcs;
  void* imageServicesProcs;

  int16_t tileWidth;
  int16_t tileHeight;
  Point tileOrigin;

  PIDescriptorParameters* descriptorParameters;
  Str255* errorString;

  int32_t maxValue;           /* largest sample value: 255, or 32768 at 16 bits */

  void* plugInRef;
  int32_t transparencyPlane;
  Handle iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;
  int32_t lutCount;
  int32_t transparentIndex;
  Boolean isFloating;

  SPBasicSuite* sSPBasic;

  Boolean openForPreviewPurposes;
  char reserved[63];
} FormatRecord;

/* 16-bit samples cross the interface in the range 0..32768 (32768 = full).
 * Hosts convert a full-range value v (0..65535) as (v * 32768 + 32767) / 65535
 * and back as (h * 65535 + 16384) / 32768. */
#define PI_HOST16_MAX 32768

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VALLO_PLATFORM_PLUGINAPI_H */
