// Alias registration: the saved objects and effect chains of the alias folder.
#include "effect/effect_service.h"

#include "core/file_name.h"
#include "core/log.h"
#include "core/report.h"
#include "core/text.h"
#include "effect/effect_types.h"

#include <exception>

namespace Effect {

// Appends without looking for an entry already there, so a second run for the same extension
// without the clear in reloadAlias would list its files twice.
void EffectService::registerAlias(const wchar_t* extension, uint8_t kind)
{
    const std::wstring pattern = System::FileName::expand(L"%Alias%/*.") + extension;
    for (const auto& file : System::FileName::findFiles(pattern, L"%Alias%")) {
        // The file name without its folder and its last extension.
        const std::wstring name = System::FileName::getBaseName(file.path);
        // The try sits inside the loop so that one failing file costs only its own entry. Its
        // order number is already taken by then and stays a gap.
        try {
            const int order = orderCounter++;
            aliases.push_back(std::make_unique<AliasDefine>(name, extension, kind, order));
            System::Log::info("Effect::EffectService::registerAlias", L"register alias [%s]", name.c_str());
        } catch (const std::exception& e) {
            System::Report::showError("Failed to register alias. [%s]\n\n%s", System::wideToUtf8(name).c_str(), e.what());
        }
    }
}

void EffectService::reloadAlias()
{
    // Destroys the entries, so a pointer to an alias taken earlier must not be used afterwards.
    // orderCounter runs on: aliases numbered 50 to 52 come back as 53 to 55.
    aliases.clear();
    registerAlias(L"object", EffectType::ObjectAlias);
    registerAlias(L"effect", EffectType::EffectAlias);
}

// Name and kind must both match, as an object alias and an effect alias may share a name. Without
// a match nothing changes.
void EffectService::setAliasLabel(const std::wstring& aliasName, uint8_t kind, const std::wstring& label)
{
    for (auto& alias : aliases) {
        if (alias->name == aliasName && alias->kind == kind) {
            alias->label = label;
            return;
        }
    }
}

} // namespace Effect
