// What the page's "announce" event gives the screen reader to say.
#include "app/page_announcer.h"

#include <gtest/gtest.h>

namespace {

using qm::Json;
using qm::app::announcement_from;

// Runs of whitespace collapse to one blank and the ends are trimmed. A non-string text, a missing
// "text" key or a payload that is not an object gives empty text. A non-boolean "assertive" counts
// as false.
TEST(PageAnnouncer, ReadsTextAndPolitenessAndRefusesAnythingElse) {
    struct Case {
        const char* payload;
        const char* text;
        bool assertive;
    };
    const Case cases[] = {
        {R"({"text":"Bob is typing…","assertive":false})", "Bob is typing…", false},
        {R"({"text":"  Connection\n lost \t","assertive":true})", "Connection lost", true},
        {R"({"text":"Saved"})", "Saved", false},
        {R"({"text":"Saved","assertive":"yes"})", "Saved", false},
        {R"({"text":"   "})", "", false},
        {R"({"text":42,"assertive":true})", "", false},
        {R"({"message":"Saved"})", "", false},
        {R"("Saved")", "", false},
        {"null", "", false},
    };
    for (const Case& c : cases) {
        auto said = announcement_from(Json::parse(c.payload));
        EXPECT_EQ(said.text.toStdString(), c.text) << c.payload;
        // Politeness is checked only when something is said, so the empty-text cases leave it
        // open.
        if (!said.text.isEmpty()) EXPECT_EQ(said.assertive, c.assertive) << c.payload;
    }
}

TEST(PageAnnouncer, SaysAtMostAThousandCharacters) {
    // Text of 5000 'a's comes back cut to its first 1000 characters.
    auto said = announcement_from(Json{{"text", std::string(5000, 'a')}});
    EXPECT_EQ(said.text.size(), 1000);
}

}  // namespace
