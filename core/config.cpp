#include "core/config.h"

#include "core/file.h"
#include "core/file_text.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timer.h"
#include "platform/os/stop_request.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"

#include <algorithm>
#include <cstdio>

namespace System::Config {

std::shared_ptr<IniFile> iniFile;

namespace {
// The sections loaded from the main ini on the main thread (listed under
// the mutex: a section may go on another thread), and what its file holds.
// Main thread but for the list; never destroyed (sections go at exit in any order).
struct Keeper {
    Platform::Os::Mutex mutex{"the settings sections loaded (System::Config)"};
    bool on = false;
    std::vector<Section*> sections;
    std::string written;
    int64_t writtenAt = 0;
    Timer later;
};
Keeper& keeper()
{
    static Keeper* k = new Keeper;
    return *k;
}

void unlist(Section* section)
{
    std::lock_guard lock(keeper().mutex);
    std::vector<Section*>& sections = keeper().sections;
    sections.erase(std::remove(sections.begin(), sections.end(), section), sections.end());
}

// Stores the sections and writes the file when its text changed; soon after
// a write only when `now` (else later).
void keep(bool now)
{
    Keeper& k = keeper();
    if (!k.on || !iniFile || iniFile->savePath.empty() || !Platform::Ui::isMainThread())
        return;
    {
        // Newest first, as their owners go at the end: the file's keys stay in the order the end writes.
        std::lock_guard lock(k.mutex);
        for (auto section = k.sections.rbegin(); section != k.sections.rend(); ++section)
            (*section)->save(*iniFile);
    }
    std::string text = iniFile->toText();
    if (text == k.written)
        return;
    const int64_t at = Platform::Os::steadyMilliseconds();
    if (!now && k.writtenAt && at - k.writtenAt < int64_t(KeepDelayMs)) {
        if (!k.later.isSet())
            k.later.set(unsigned(KeepDelayMs - (at - k.writtenAt)), [] {
                keeper().later.clear();
                keep(false);
            });
        return;
    }
    try {
        File file;
        file.open(iniFile->savePath.c_str(), File::ModeWrite);
        file.write(text.data(), static_cast<int>(text.size()));
        file.close();
        k.written = std::move(text);
        k.writtenAt = at;
    } catch (const std::exception& e) {
        // Tried again at the next change; the release writes it at the end.
        Log::warn("System::Config::keepSettings", "%s", e.what());
    }
}
} // namespace

Parameter::Parameter(Section& section, const char* key) : key(key)
{
    section.parameters.push_back(this);
}

Int::Int(Section& section, const char* key, int* bound, int defaultValue)
    : Parameter(section, key), Value<int>{bound, defaultValue}
{
}

void Int::fromString(const std::string& text)
{
    IniFile::VALUE value;
    value.text = text;
    try {
        *bound = value.toInt();
    } catch (const std::exception&) {
        *bound = defaultValue;
    }
}

void Int::toString(std::string& text)
{
    text = std::to_string(*bound);
}

void Int::reset()
{
    *bound = defaultValue;
}

Float::Float(Section& section, const char* key, float* bound, float defaultValue)
    : Parameter(section, key), Value<float>{bound, defaultValue}
{
}

void Float::fromString(const std::string& text)
{
    IniFile::VALUE value;
    value.text = text;
    try {
        *bound = value.toFloat();
    } catch (const std::exception&) {
        *bound = defaultValue;
    }
}

void Float::toString(std::string& text)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(*bound));
    text = buffer;
}

void Float::reset()
{
    *bound = defaultValue;
}

String::String(Section& section, const char* key, std::wstring* bound, std::wstring defaultValue)
    : Parameter(section, key), Value<std::wstring>{bound, std::move(defaultValue)}
{
}

void String::fromString(const std::string& text)
{
    *bound = utf8ToWide(text);
}

void String::toString(std::string& text)
{
    text = wideToUtf8(*bound);
}

void String::reset()
{
    *bound = defaultValue;
}

Section::~Section()
{
    unlist(this);
}

void Section::load(IniFile& ini)
{
    if (!name)
        return;
    if (&ini == iniFile.get() && Platform::Ui::isMainThread()) {
        unlist(this);
        std::lock_guard lock(keeper().mutex);
        keeper().sections.push_back(this);
    }
    auto section = ini.getSection(name);
    if (!section.exists()) {
        for (Parameter* p : parameters)
            p->reset();
        return;
    }
    for (Parameter* p : parameters) {
        const IniFile::VALUE* value = section.section().find(p->key);
        try {
            if (value)
                p->fromString(value->text);
            else
                p->reset();
        } catch (const std::exception&) {
            p->reset();
        }
    }
}

void Section::save(IniFile& ini)
{
    if (!name)
        return;
    IniFile::SECTION& section = ini.addSection(name);
    for (Parameter* p : parameters)
        p->toString(section.add(p->key, nullptr).text);
}

void Section::saveAndRelease(IniFile& ini)
{
    save(ini);
    unlist(this);
    parameters.clear();
    parameters.shrink_to_fit();
}

void startKeeping()
{
    Keeper& k = keeper();
    k.on = true;
    k.written.clear();
    k.writtenAt = 0;
    // What the file holds now: a run that changes nothing writes nothing.
    if (iniFile && !iniFile->savePath.empty())
        readFileBytes(iniFile->savePath, iniFile->sizeLimit, k.written);
}

void keepSettings(bool now)
{
    keep(now);
}

void stopKeeping()
{
    keep(true);
    Keeper& k = keeper();
    k.later.clear();
    k.on = false;
}

SectionSaver::SectionSaver(Section* section) : section_(section), ini_(iniFile.get()), hold_(iniFile) {}

SectionSaver::~SectionSaver()
{
    if (section_ && ini_)
        section_->save(*ini_);
}

} // namespace System::Config
