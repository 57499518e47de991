/*
 * Picks the program's language, the settings' choice before the desktop's, and the matching dialog
 * button texts.
 */
#include "shell/dialog_texts.h"

#include "lib/settings.h"

namespace qm {

std::string program_language(bool desktop_is_german) {
    std::string chosen = chosen_language();
    // An empty choice means the settings leave it to the system.
    if (!chosen.empty()) return chosen;
    return desktop_is_german ? "de" : "en";
}

DialogButtonTexts dialog_button_texts(std::string_view language) {
    if (language == "de") return {"OK", "Abbrechen"};
    return {"OK", "Cancel"};
}

}  // namespace qm
