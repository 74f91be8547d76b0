// The one message the install notice shows.
#pragma once

// Title of the message box.
inline const char* InstallNoteCaption() { return "Plug-In Installation"; }

// "\n" breaks lines and "\n\n" starts a paragraph in the box; the literal lives for the whole
// program.
inline const char* InstallNoteText() {
  return "Don't forget to copy the \"Kromiva Tintbay Pro 5.0\" plug-in file to the Plug-Ins folder\n"
         "of Photoshop (or whatever image editing program you are using).\n\n"
         "If you need additional help installing, visit Vallohue's FAQ pages:\n"
         "<https://www.vallohue.example/faq/>";
}
