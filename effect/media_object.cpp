/*
 * Names the source effect a dropped file becomes, or says why it becomes none. getMediaObjectName
 * clears the recorded open failure, lets sourceOf try text, SVG and then the input readers, and
 * asks refusalOf for a reason when no name came back. refusalOf in turn uses isMediaObjectFile to
 * tell a listed kind that could not be read from a kind nobody lists.
 */
#include "effect/media_object.h"

#include "core/file.h"
#include "core/file_name.h"
#include "core/text.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/svg_document.h"

#include <memory>
#include <string>

namespace Effect {

namespace {

bool isTextFile(const wchar_t* path)
{
    return System::FileName::getExtension(path) == L"txt";
}

} // namespace

bool isMediaObjectFile(const wchar_t* path)
{
    if (!path)
        return false;
    if (isTextFile(path) || Media::SvgDocument::isSvgFile(path))
        return true;
    const Plugin::InputService* input = Plugin::InputService::Get();
    if (!input)
        return false;
    const std::wstring extension = System::FileName::getExtension(path);
    return input->videoExtMap.contains(extension) || input->audioExtMap.contains(extension);
}

namespace {

// Why a file no reader took was refused: the file itself first (missing, not
// to be opened), then its kind.
const wchar_t* refusalOf(const wchar_t* path)
{
    // The readers' own open first, else one made here.
    if (const wchar_t* why = Plugin::UnopenedFile::refusalOf(path, System::File::lastOpenFailure()))
        return why;
    return isMediaObjectFile(path) ? Refusal::NotRead : Refusal::Unsupported;
}

const wchar_t* sourceOf(const wchar_t* path)
{
    if (!path || !*path)
        return nullptr;
    if (isTextFile(path))
        return L"テキスト";
    // An SVG that fails checkFile is not refused here but goes on to the input readers.
    if (Media::SvgDocument::isSvgFile(path) && Media::SvgDocument::checkFile(path))
        return L"図形";
    Plugin::InputService* input = Plugin::InputService::Get();
    if (!input)
        return nullptr;
    const std::shared_ptr<Plugin::InputFile> file = input->getAnyInputFile(path);
    if (!file)
        return nullptr;
    // Video is tested first, so a film with sound is named by its pictures; a frameCount of 1 or
    // less makes it an image.
    if (file->flags & Plugin::InputFile::FlagVideo)
        return file->frameCount > 1 ? L"動画ファイル" : L"画像ファイル";
    if (file->flags & Plugin::InputFile::FlagAudio)
        return L"音声ファイル";
    return nullptr;
}

} // namespace

const wchar_t* getMediaObjectName(const wchar_t* path, std::wstring* refusal)
{
    // Without this, refusalOf could report a failure left by an earlier file as this one's.
    System::File::resetOpenFailure();
    const wchar_t* name = sourceOf(path);
    if (!name && refusal)
        *refusal = path && *path ? refusalOf(path) : Refusal::Missing;
    return name;
}

} // namespace Effect
