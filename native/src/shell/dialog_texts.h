#pragma once
// The texts of the dialogs the native side shows for the page (its alert and confirm), in the
// program's language rather than the desktop's.
#include <string>
#include <string_view>

namespace qm {

// The language chosen in the settings ("de" or "en"), or the desktop's when the settings leave it
// to the system.
std::string program_language(bool desktop_is_german);

struct DialogButtonTexts {
    std::string ok;
    std::string cancel;
};

// "OK" and "Cancel" ("Abbrechen" in German).
DialogButtonTexts dialog_button_texts(std::string_view language);

}  // namespace qm
