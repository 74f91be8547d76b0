// What a host may know of the sorrpsf module without its codec: the limits
// it checks its options against and the dialog a host's automation answers
// for it. The module asserts that these match its own values.
#pragma once

#include <cstdint>

// Characters (bytes) a key may have wherever one is typed or scripted.
constexpr int kSorrpsfMaxKeyText = 33;

// The key prompt shown when a protected file is opened, and its text field.
constexpr int16_t kSorrpsfKeyPromptDialog = 110;
constexpr int16_t kSorrpsfKeyPromptEdit = 1041;

// The module's own results, each after it has shown its message: the
// scripting descriptor holds values it refuses; the user cancelled.
constexpr int16_t kSorrpsfRefusedScriptParams = 101;
constexpr int16_t kSorrpsfCancelled = 200;
