#pragma once
// One error box that tells the user several things at once, each under its
// heading (a key of the Message table) with its lines: what a drop could not
// place, what an edit refused, the files a project opened without. Also the
// files a project names that cannot be opened, for the box it opens with.
#include <string>
#include <vector>

namespace Edit {

class Project;

class NoticeBox {
public:
    // A heading and its lines as they stand; nothing when there are no lines.
    void add(const wchar_t* heading, std::vector<std::wstring> lines);
    // The same for the first of `count` lines (those past them counted).
    void add(const wchar_t* heading, std::vector<std::wstring> lines, size_t count);
    bool empty() const { return parts_.empty(); }
    // Each heading translated, an empty line, its lines (the first 30; the
    // rest counted); the parts apart by an empty line.
    std::wstring text() const;
    // Posts the box with the text to the main loop (nothing when empty): a
    // transaction or a drop under way does not wait for a person.
    void show() const;

    // A line naming a file by its name, then why (a key of the Message
    // table, translated): "name : why".
    static std::wstring fileLine(const std::wstring& path, const wchar_t* why);

    // The headings of a media file placed without a kind it holds that its
    // reader leaves out (kindLeftOut).
    static constexpr const wchar_t* PlacedWithoutSound = L"次の動画は音声を読めないため、音声なしで配置しました";
    static constexpr const wchar_t* PlacedAsSoundOnly = L"次の動画は映像を読めないため、音声のみ配置しました";
    // What an object of the effect placed with the file goes without: a
    // movie (動画ファイル) whose sound, or a sound (音声ファイル) whose file's
    // pictures, its reader leaves out. The heading above (null when nothing
    // is left out) and why (a key of the Message table); logged.
    struct LeftOut {
        const wchar_t* heading = nullptr;
        const wchar_t* why = nullptr;
    };
    static LeftOut kindLeftOut(const wchar_t* effectName, const std::wstring& path);

private:
    struct Part {
        const wchar_t* heading;
        std::vector<std::wstring> lines;
        size_t count;
    };
    std::vector<Part> parts_;
};

// The files the effects of the project's objects name that cannot be opened
// (missing, not to be read), each once as "path : why" (why translated); each
// is marked told (Plugin::UnopenedFile::note), so that the footer does not
// tell it again while it stays so.
std::vector<std::wstring> unopenedMediaLines(const Project& project);

} // namespace Edit
