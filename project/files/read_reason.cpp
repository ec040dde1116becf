/*
 * Turns a reader's exception into the text shown to the user, by comparing message strings. An
 * exception enters through of, which cuts its text to the first line and hands it to ofMessage,
 * which tries a constant table and then one prefix. Nothing is kept between calls, and the result
 * points to static text that the caller must not free.
 */
#include "project/files/read_reason.h"

#include <string_view>
#include <utility>

namespace Edit::ReadReason {

namespace {

// The readers' failure messages, each with what it tells the user.
constexpr std::pair<std::string_view, const wchar_t*> Messages[] = {
    {"not enough frame number list.", FewFrames},
    {"invalid frame number list.", BadFrames},
    {"invalid frame number.", BadFrames},
    {"too many mid-points.", ManyMidPoints},
    {"mid-points out of order.", MidPointOrder},
    {"invalid layer number.", BadLayer},
    {"undefined scene.", NoSuchScene},
    {"too many effects.", ManyEffects},
    {"different effect type.", EffectOrder},
    {"different filter effect type.", EffectOrder},
    {"not exist input effect.", EffectOrder},
    {"invalid effect type.", EffectOrder},
    {"invalid input effect type.", EffectOrder},
    {"illegal top effect.", EffectOrder},
    {"can not change control effect.", EffectOrder},
    {"no effect defined.", NoEffect},
    {"not found effect.", UnknownEffect},
    {"ini file parameter undefined.", MissingValue},
    {"invalid effect parameter.", BadValue},
    {"item value index out of range.", BadValue},
    {"name is too long.", LongName},
    {"text is too long.", LongText},
    {"no object section.", NoObjectSection},
    {"no scene section.", NoScene},
    {"invalid scene setting.", BadScene},
    {"too many grid lines.", ManyGridLines},
    {"too many sections.", ManySections},
    {"too many scenes.", ManyScenes},
    {"scenes nest too deep.", DeepNesting},
    {"file is too large.", TooLarge},
    {"not a plain file.", NotPlainFile},
    {"invalid UTF-16 text.", BadUtf16},
    {"the objects do not fit.", NoRoom},
    {"tessel section not found", NoHeader},
    {"filter object not support", FilterObject},
    {"invalid stoi argument", BadValue},
    {"stoi argument out of range", BadValue},
};

} // namespace

const wchar_t* ofMessage(std::string_view message)
{
    // The whole message has to match, case and final period included: "no effect defined" without
    // its period falls through to NotReadable. Rewording a message where it is thrown therefore
    // means changing its row too.
    for (const auto& [text, reason] : Messages)
        if (message == text)
            return reason;
    // "ini file parameter invalid format(int).", "... or undefined." and the like.
    if (message.starts_with("ini file parameter invalid format"))
        return BadValue;
    // Unlisted messages, an empty one included, end here, so the result is never null.
    return NotReadable;
}

const wchar_t* of(const std::exception& e)
{
    // Without a line break find gives npos and substr keeps the whole text; "too many
    // effects.\nscene.0" is cut to "too many effects.", which the table holds. The view borrows
    // the exception's own buffer, so it is used only while e lives.
    const std::string_view text = e.what();
    return ofMessage(text.substr(0, text.find('\n')));
}

} // namespace Edit::ReadReason
