/*
 * Parses the JSON release manifest into a ReleaseManifest, checking each field as it goes. version
 * must be a semantic version, and pub_date an RFC 3339 timestamp, which is rewritten for display.
 * The entry for this build's platform must give an https url, a signature text and a size from 1
 * byte to max_installer_size. Every failure returns a message starting "invalid release manifest:
 * ".
 */
#include "update/release_manifest.h"

#include <fmt/format.h>

#include "lib/json.h"
#include "lib/json_read.h"
#include "update/semver.h"
#include "update/server_url.h"

namespace qm {

namespace {

std::unexpected<std::string> invalid(std::string_view why) {
    return fail("invalid release manifest: " + std::string(why));
}

// Reads exactly count ASCII digits starting at at into value; false when the text is too short or
// holds a non-digit. ("2025-03", 5, 2) gives 3.
bool digits_at(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must already lie from 1 to 12: the caller tests it before day, and || stops at the
    // first failed test.
    return month == 2 && leap ? 29 : days[month - 1];
}

Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
    auto value = json_read::optional_field(object, key, json_read::as_string);
    if (!value) return invalid(fmt::format("`{}`: {}", key, value.error()));
    return *value;
}

Result<std::string> required_text(const Json& object, std::string_view key) {
    auto value = json_read::field(object, key, json_read::as_string);
    if (!value) return invalid(fmt::format("`{}`: {}", key, value.error()));
    return *value;
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

std::optional<std::string> format_release_date(std::string_view t) {
    int year, month, day, hour, minute, second;
    // digits_at checks its own bounds, so the year can be read before t.size() < 19 guards the
    // fixed positions t[4] to t[18].
    if (!digits_at(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits_at(t, 5, 2, month) || t[7] != '-' ||
        !digits_at(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !digits_at(t, 11, 2, hour) || t[13] != ':' ||
        !digits_at(t, 14, 2, minute) || t[16] != ':' || !digits_at(t, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::size_t at = 19;
    std::string fraction;
    // Any number of fraction digits is read, but at least one must follow the dot.
    if (at < t.size() && t[at] == '.') {
        ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') fraction += t[at++];
        if (fraction.empty()) return std::nullopt;
        // Nanoseconds are the finest the date keeps.
        if (fraction.size() > 9) fraction.resize(9);
    }
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty()) fraction = "0";
    std::string offset;
    std::string_view zone = t.substr(at);
    int offset_hours, offset_minutes;
    // The zone is the whole rest of the text: "Z" or "z", or exactly "+hh:mm" or "-hh:mm".
    // Anything else, trailing characters included, fails; "-05:30" becomes "-05:30:00".
    if (zone == "Z" || zone == "z") {
        offset = "+00:00:00";
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2, offset_hours) &&
               zone[3] == ':' && digits_at(zone, 4, 2, offset_minutes) && offset_hours <= 23 && offset_minutes <= 59) {
        // A zero offset has no sign of its own.
        char sign = offset_hours == 0 && offset_minutes == 0 ? '+' : zone[0];
        offset = fmt::format("{}{:02}:{:02}:00", sign, offset_hours, offset_minutes);
    } else {
        return std::nullopt;
    }
    // The hour has no zero padding, unlike the other fields, so 09 prints as 9.
    return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}", year, month, day, hour, minute, second, fraction,
                       offset);
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return invalid("not JSON");
    if (!root.is_object()) return invalid("expected an object");
    ReleaseManifest manifest;
    manifest.version = QM_TRY(required_text(root, "version"));
    if (!parse_semver(manifest.version)) return invalid("`version` is not a semantic version");
    manifest.notes = QM_TRY(optional_text(root, "notes"));
    if (auto date = QM_TRY(optional_text(root, "pub_date"))) {
        manifest.date = format_release_date(*date);
        if (!manifest.date) return invalid("`pub_date` is not an RFC 3339 date and time");
    }
    auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) return invalid("missing `platforms`");
    // Only this build's platform entry is read; entries for other platforms are not checked.
    auto entry = platforms->find(platform_key());
    if (entry == platforms->end() || !entry->is_object())
        return invalid(fmt::format("no installer for platform `{}`", platform_key()));
    manifest.url = QM_TRY(required_text(*entry, "url"));
    auto origin = parse_url_origin(manifest.url);
    // The url must parse to an origin whose scheme is exactly "https".
    if (!origin || origin->scheme != "https") return invalid("the installer's `url` is not an https address");
    manifest.signature = QM_TRY(required_text(*entry, "signature"));
    auto size = json_read::field(*entry, "size", json_read::as_u64);
    // A missing or non-integer size, zero, or more than max_installer_size (1073741824 bytes) all
    // give the same message.
    if (!size || *size == 0 || *size > max_installer_size) return invalid("`size` must be 1 to 1073741824 bytes");
    manifest.size = *size;
    return manifest;
}

}  // namespace qm
