// The credits date the intro before the party its document invites to: an
// invitation comes out ahead of its party.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "data/embedded.h"
#include "shell/program.h"

namespace {

// The month named first in the text, 0 to 11, or -1.
int firstMonth(const std::string& text) {
    static const std::array<const char*, 12> months = {"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
    int found = -1;
    std::size_t foundAt = std::string::npos;
    for (int month = 0; month < 12; ++month)
        if (const std::size_t at = text.find(months[std::size_t(month)]); at < foundAt) found = month, foundAt = at;
    return found;
}

TEST(Credits, DateTheIntroBeforeItsParty) {
    const std::string document(reinterpret_cast<const char*>(documentText), documentText_size);
    const std::size_t opens = document.find("opens its doors on");
    ASSERT_NE(opens, std::string::npos) << "the document no longer says when the party opens";
    const std::string when = document.substr(opens, 80);
    const int party = firstMonth(when);
    ASSERT_GE(party, 0) << when;

    const std::string released = creditsLines().at(0);
    ASSERT_NE(released.find("1996"), std::string::npos) << released;
    EXPECT_NE(when.find("1996"), std::string::npos) << "the same year: " << when;
    const int month = firstMonth(released);
    ASSERT_GE(month, 0) << "the credits name no month: " << released;
    EXPECT_LT(month, party) << released << " / the party " << when;
}

}  // namespace
