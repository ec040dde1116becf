/*
 * Loads named lists of numbers from text files into a map of presets, and writes one such list
 * back to a file. A reload empties the map and sends the shipped file, then the user's files,
 * through one reader, which splits the text into entries and each value into doubles. The order of
 * files matters: the first to claim a name keeps it, and a running counter gives each preset its
 * place in the lists.
 */
#include "effect/movement_params.h"

#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/report.h"
#include "core/text.h"
#include "effect/text_file.h"

#include <exception>

namespace Effect {

namespace {
constexpr const wchar_t* ShippedFile = L"%AppInstall%/preset.params";

// "%f" without the zeros behind the decimal point, and without the point when
// nothing is left behind it: 0.25, 1, 10, -0.5.
std::string formatValue(double value)
{
    // The largest double prints 309 digits before the point; with sign, point and six decimals
    // that is 317 characters, so the buffer holds any value.
    char text[512];
    System::formatNarrow(text, sizeof text, "%f", value);
    std::string s = text;
    // 0.250000 loses four zeros and ends as 0.25; 10.000000 loses six, then the point, and ends as
    // 10. The loop stops at the point at the latest, so zeros before it stay. Text without a
    // point, such as "inf", is left alone.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}
} // namespace

MovementParamsManager::MovementParamsManager() = default;
MovementParamsManager::~MovementParamsManager() = default;

std::wstring MovementParamsManager::getUserFilePath(const std::wstring& name)
{
    return System::FileName::expand(L"%Default%") + L"/" + makeSafeFileName(name) + L".params";
}

std::vector<std::pair<std::string, std::string>> MovementParamsManager::readEntries(std::string_view text,
                                                                                   std::vector<int>* skipped)
{
    std::vector<std::pair<std::string, std::string>> entries;
    System::FileLines lines(text);
    for (std::string_view line; lines.next(line);) {
        if (line.empty() || line.front() == ';')
            continue;
        const size_t equal = line.find('=');
        // The second search starts behind the first "=": "a=1,2" is kept as the key "a" with
        // "1,2", while "a=b=1" is dropped.
        if (equal == std::string_view::npos || line.find('=', equal + 1) != std::string_view::npos) {
            if (skipped)
                skipped->push_back(lines.number());
            continue;
        }
        entries.emplace_back(std::string(line.substr(0, equal)), std::string(line.substr(equal + 1)));
    }
    return entries;
}

std::vector<double> MovementParamsManager::readValues(const std::string& text)
{
    std::vector<double> values;
    if (text.empty())
        return values;
    // std::stod throws for a part without a number or beyond the range of double. Nothing is
    // caught here; registerMovementParams ends the file on it.
    for (const std::string& part : System::splitComma(text))
        values.push_back(std::stod(part));
    return values;
}

void MovementParamsManager::registerMovementParams(const wchar_t* path, bool shipped)
{
    // Presets registered before an exception stay in the map. With a=1, b=x, c=2, the preset of a
    // remains and c is not reached.
    try {
        const std::wstring expanded = System::FileName::expand(path);
        const std::wstring base = System::FileName::getBaseName(expanded);
        std::string text;
        switch (System::readFileText(expanded, SmallTextFileLimit, text)) {
        case System::FileTextState::Read: break;
        case System::FileTextState::TooLarge:
            System::Report::showError(L"Failed to register movement params. [%s]\n\n%s", path,
                                      L"The file is too large.");
            return;
        case System::FileTextState::BadText:
            System::Report::showError(L"Failed to register movement params. [%s]\n\n%s", path,
                                      L"The file is damaged UTF-16 text.");
            return;
        default: return; // a missing file gives no presets and no message, nor does one that cannot be read
        }
        std::vector<int> skipped;
        const auto entries = readEntries(text, &skipped);
        // Lines that hold no entry are named in the log.
        for (int line : skipped)
            System::Log::warn("Effect::MovementParamsManager::registerMovementParams",
                              L"movement params line not read : %s(line %d)", expanded.c_str(), line);
        for (const auto& [key, value] : entries) {
            std::wstring name = base;
            // Dropped lines do not count: a file with one good and one malformed line still names
            // its preset by the base name and ignores the key.
            if (entries.size() > 1) {
                name = System::utf8ToWide(key);
                if (!shipped)
                    name += L"@" + base;
            }
            // The number is taken before the duplicate check, so a duplicate leaves a gap; the
            // lists need only ascending numbers.
            const int order = orderCounter++;
            if (presets.count(name)) {
                System::Report::showError(L"Failed to register movement params. [%s]\n\n%s", name.c_str(),
                                  L"Duplicate params with the same key exist.");
                continue;
            }
            // The numbers are read before the map is touched, so a bad one leaves no half-filled
            // preset behind.
            std::vector<double> values = readValues(value);
            presets.try_emplace(name, name, std::move(values), order);
            System::Log::info("Effect::MovementParamsManager::registerMovementParams",
                              L"register movement params [%s]", name.c_str());
        }
    } catch (const std::exception& e) {
        System::Report::showError(L"Failed to register movement params. [%s]\n\n%s", path,
                          System::narrowToWide(e.what()).c_str());
    }
}

void MovementParamsManager::reloadMovementParams()
{
    presets.clear();
    // Read first, so on a name clash the shipped preset stays and the user's is refused.
    registerMovementParams(ShippedFile, true);
    for (const auto& file : System::FileName::findFiles(System::FileName::expand(L"%Default%/*.params"), L"%Default%"))
        registerMovementParams(file.path.c_str(), false);
}

std::vector<MovementParamsDefine*> MovementParamsManager::getMovementParamsList()
{
    return listByOrder(presets);
}

std::vector<const wchar_t*> MovementParamsManager::getMovementParamsLabelList()
{
    return distinctLabels(getMovementParamsList());
}

void MovementParamsDefine::saveMovementParamsFile(const wchar_t* path, const std::vector<double>& values)
{
    System::Log::info("Effect::MovementParamsDefine::saveMovementParamsFile", L"save movement params file : %s", path);
    const std::wstring expanded = System::FileName::expand(path);
    // The key has no effect on reading back, as a single entry is named by its file. The values
    // 0.25, 1 and -3 give "params=0.25,1,-3"; no values give "params=", which reads back as an
    // empty list.
    std::string line = "params=";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            line += ',';
        line += formatValue(values[i]);
    }
    line += "\r\n";
    System::File file;
    file.open(expanded.c_str(), System::File::ModeWrite);
    file.write(line.data(), static_cast<int>(line.size()));
    file.close();
}

} // namespace Effect
