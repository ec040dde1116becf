/*
 * Ties a reader's priority and extension list to its settings section. An empty ext means the list
 * comes from fileFilter, a convention getExtList and setExtList share. attachConfig builds the
 * section's name from name and formerName, so both must be set before it is called.
 */
#include "io/input/input_plugin.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/text.h"

namespace Plugin {

InputPlugin::~InputPlugin() = default;

void InputPlugin::showSetting(void* owner)
{
    throw System::makeException("Plugin::InputPlugin::showSetting", "not implement.", nullptr);
}

std::vector<std::wstring> InputPlugin::getExtList() const
{
    if (!ext.empty())
        return System::splitWideString(ext, L',');
    return System::FileName::getFilterExtensionList(fileFilter);
}

void InputPlugin::setExtList(const std::wstring& text)
{
    const auto own = System::FileName::getFilterExtensionList(fileFilter);
    std::wstring joined;
    for (size_t i = 0; i < own.size(); ++i)
        joined += (i ? L"," : L"") + own[i];
    // The comparison is exact: for a filter of png and jpg, "png,jpg" is stored as empty and keeps
    // following the filter, but "jpg,png" is stored as written.
    ext = text == joined ? std::wstring() : text;
}

void InputPlugin::attachConfig(int defaultPriority)
{
    // On a repeated call the saver and the values go first, since they were made from the section
    // that is replaced below.
    saver_.reset();
    extValue_.reset();
    priorityValue_.reset();
    sectionName = "Input." + System::wideToUtf8(name);
    section = std::make_unique<System::Config::Section>(sectionName.c_str());
    priorityValue_ = std::make_unique<System::Config::Int>(*section, "priority", &priority, defaultPriority);
    extValue_ = std::make_unique<System::Config::String>(*section, "ext", &ext, std::wstring());
    priority = defaultPriority;
    ext.clear();
    if (System::Config::iniFile) {
        const std::string former = "Input." + System::wideToUtf8(formerName);
        if (!formerName.empty() && !System::Config::iniFile->getSection(sectionName.c_str()).exists() &&
            System::Config::iniFile->getSection(former.c_str()).exists()) {
            // The former name is used for this load only. It is put back before the saver is made,
            // so the values are saved under the current name, and once that section exists the
            // former one is no longer read.
            section->name = former.c_str();
            section->load(*System::Config::iniFile);
            section->name = sectionName.c_str();
        } else {
            section->load(*System::Config::iniFile);
        }
        saver_ = std::make_unique<System::Config::SectionSaver>(section.get());
    }
}

} // namespace Plugin
