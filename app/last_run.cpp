// The runs of the program that are gone, told at the start: how each ended,
// what was in progress, where its unsaved work is and how sure that is, with
// a way to open that work. The runs' records (platform/os/run_record) say what
// each run knew; the texts they kept ready (platform/os/ready_text) become
// exception backups first.
#include "app/fault_policy.h"

#include "core/error_words.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/os/folder.h"
#include "platform/os/process.h"
#include "platform/os/ready_text.h"
#include "platform/os/run_record.h"
#include "platform/ui/application.h"
#include "ui/menus/menubar/file_menu.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace App::FaultPolicy {

namespace {
constexpr const char* Place = "App::FaultPolicy::tellLastRun";
namespace RunRecord = Platform::Os::RunRecord;

std::wstring message(const wchar_t* japanese)
{
    return Translate::translate(Translate::Table::Message, japanese);
}

std::wstring wide(const std::string& text)
{
    return System::utf8ToWide(text);
}

// The work the user chose to open at the start's box, opened once the start has ended.
struct ChosenWork {
    std::string backup;
    std::string project; // empty: opened as a new unsaved project
};
std::optional<ChosenWork> chosen;
// A box of this start has asked already: the others only say where the work is.
bool asked = false;

// Why a file could not be written into a folder, as the user reads it.
std::wstring writeFailure(int error)
{
    return message(System::ErrorWords::told(error, System::ErrorWords::Doing::Writing).c_str());
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The places a record names, checked: a run's text kept ready is its own
// ".ready-<identity>", and its backup an exception backup; anything else is
// not the program's, and is neither opened nor moved.
std::string ownReadyText(const RunRecord::Ended& run, const std::string& path)
{
    return path.starts_with("/") && fileName(path) == ".ready-" + run.identity ? path : std::string();
}
std::string ownBackup(const std::string& path)
{
    const std::string name = fileName(path);
    return path.starts_with("/") && name.starts_with("ExceptionBackup_") && name.ends_with(".vmp2") &&
                   Platform::Os::pathExists(path)
               ? path
               : std::string();
}

// What was in progress as a run ended without its own road.
std::wstring runningText(const RunRecord::Ended& run)
{
    using RunRecord::Work;
    if (run.running.empty())
        return message(L"終了したとき、実行中の処理はありませんでした。");
    // What ran then, not a proven cause.
    std::wstring text = message(L"終了したときに実行中だった処理（原因とは限りません）:");
    for (const auto& work : run.running) {
        const std::wstring what = wide(work.what), detail = wide(work.detail);
        text += L"\n  ";
        switch (work.work) {
        case Work::Module: text += message(L"プラグイン") + L" " + what + L" : " + detail + L"()"; break;
        case Work::Script: text += message(L"スクリプト") + L" " + what + (detail.empty() ? L"" : L" (" + detail + L")"); break;
        case Work::Export: text += message(L"ファイル出力") + L" " + what; break;
        case Work::Save: text += message(L"プロジェクトの保存") + L" " + what; break;
        }
    }
    return text;
}

// What the record proves of the run's unsaved work, where work is the file
// that holds it (empty: none was found): only what the record shows is said.
std::wstring workText(const RunRecord::Ended& run, const std::string& work)
{
    const RunRecord::Ready& ready = run.ready;
    const std::string readyPath = ownReadyText(run, ready.path), missedPath = ownReadyText(run, ready.missed);
    const uint64_t settled = std::max({ready.kept, ready.dropped, ready.failed});
    // The last place that refused the text, where nothing later took its place.
    const bool missed = !missedPath.empty() && ready.missedNumber >= std::max(ready.kept, ready.dropped);
    std::wstring text;
    if (!work.empty()) {
        text = message(L"未保存の作業は次のファイルに保存されています:") + L"\n  " + wide(work);
        if (ready.failed > std::max(ready.kept, ready.dropped) && run.keptNumber < ready.failed)
            text += L"\n" + message(L"最後の変更は保存の準備に失敗したため、このファイルには含まれていません。");
        else if (ready.asked > settled && run.keptNumber < ready.asked)
            text += L"\n" + message(L"終了の直前の変更は、このファイルに含まれていない可能性があります（保存の準備中に終了しました）。");
    } else if (ready.dropped >= ready.asked && ready.dropped >= ready.kept && !missed && ready.failed <= ready.dropped) {
        // Nothing asked since the start, or the last word was that nothing is unsaved.
        text = message(L"保存されていない作業はありませんでした。");
    } else if (ready.kept > ready.dropped && !readyPath.empty()) {
        text = message(L"未保存の作業を残したファイルが見つかりませんでした:") + L"\n  " + wide(readyPath);
    } else if (!missed) {
        text = message(L"未保存の作業があったかどうかは分かりません（保存の準備が終わる前に終了しました）。");
    }
    if (missed) {
        if (!text.empty())
            text += L"\n\n";
        text += message(L"実行中に作業を次の場所に残せませんでした:") + L"\n  " + wide(missedPath) + L"\n" +
                message(L"理由:") + L" " + writeFailure(ready.missedError);
        if (ready.kept < ready.missedNumber)
            text += L"\n" + message(L"最後の変更は、どこにも残せませんでした。");
    }
    return text;
}

// What the box at the start says of a run gone: how it ended, what was in
// progress, where its work is, and what could not be kept. Empty when that
// run told its end and left no unsaved work.
std::wstring lastRunText(const RunRecord::Ended& run, const std::string& work)
{
    std::wstring text;
    if (!run.told) {
        text += message(L"前回の実行は、プログラム自身の終了処理を経ずに終了しました（強制終了、応答のないまま閉じられた表示など）。");
        text += L"\n\n" + runningText(run) + L"\n\n" + workText(run, work);
    } else if (!work.empty()) {
        text += message(L"前回の実行は、保存されていない作業をバックアップに残して終了しました。") + L"\n\n" +
                workText(run, work);
    } else if (const std::wstring unknown = workText(run, work);
               unknown != message(L"保存されていない作業はありませんでした。")) {
        text += unknown;
    }
    if (!run.notKeptIn.empty()) {
        if (!text.empty())
            text += L"\n\n";
        text += message(L"終了時に作業をバックアップに保存できませんでした:") + L"\n  " + wide(run.notKeptIn) + L"\n" +
                message(L"理由:") + L" " + writeFailure(run.notKeptError);
        if (!work.empty())
            text += L"\n" + message(L"代わりに次のファイルに保存しました:") + L"\n  " + wide(work);
    }
    return text;
}

// The box about a run gone, with the question whether to open its work
// (asked once a start): as the project it came from, whose file a save then
// writes, or as a new unsaved project.
void tell(const std::string& run, std::wstring text, const std::string& work, const std::string& project)
{
    Platform::Ui::MessageBox box;
    box.owned = false;
    box.caption = message(L"前回の実行の終了");
    box.icon = Platform::Ui::BoxIcon::Warning;
    const bool asking = !work.empty() && !asked;
    if (asking) {
        asked = true;
        text += L"\n\n" + message(L"この作業を開きますか？");
        if (!project.empty()) {
            text += L"\n" + Translate::fill(Translate::Table::Message,
                                            L"「はい」: 元のプロジェクト（%s）として開きます。上書き保存でそのファイルに保存されます。",
                                            wide(project));
            text += L"\n" + message(L"「いいえ」: 新しい未保存のプロジェクトとして開きます。");
            text += L"\n" + message(L"「キャンセル」: 開きません。メニュー「ファイル」の「バックアップしたプロジェクト」からも開けます。");
            box.buttons = Platform::Ui::BoxButtons::YesNoCancel;
        } else {
            text += L"\n" + message(L"「はい」: 新しい未保存のプロジェクトとして開きます。");
            text += L"\n" + message(L"「いいえ」: 開きません。メニュー「ファイル」の「バックアップしたプロジェクト」からも開けます。");
            box.buttons = Platform::Ui::BoxButtons::YesNo;
        }
        box.defaultAnswer = Platform::Ui::BoxAnswer::Yes;
    } else if (!work.empty()) {
        // One project opens at a start: the others' work is opened from the menu.
        text += L"\n\n" + message(L"このファイルはメニュー「ファイル」の「バックアップしたプロジェクト」から開けます。");
    }
    box.text = text;
    System::Log::warn(Place, L"the run %s ended: %s", System::utf8ToWide(run).c_str(), text.c_str());
    const Platform::Ui::BoxAnswer answer = Platform::Ui::showMessageBox(box);
    if (!asking)
        return;
    if (answer == Platform::Ui::BoxAnswer::Yes)
        chosen = ChosenWork{work, project};
    else if (answer == Platform::Ui::BoxAnswer::No && !project.empty())
        chosen = ChosenWork{work, ""};
}

} // namespace

void tellLastRun()
{
    const std::string data = System::toLocalPath(System::FileName::expand(L"%AppData%"));
    const std::string backups = System::toLocalPath(System::FileName::expand(L"%Backup%"));
    chosen.reset();
    asked = false;
    const std::vector<RunRecord::Ended> runs = RunRecord::collect(RunRecord::places(data));
    const RunRecord::Started started = RunRecord::start(data);
    if (started.error)
        System::Log::error(Place, "the run's record could not be made in %s (%s, errno %d)%s", started.missed.c_str(),
                           Platform::Os::errorDescription(started.error), started.error,
                           started.path.empty() ? ": an end no handler sees is not told at the next start"
                                                : (": it is in " + started.path).c_str());
    // A module whose call was in progress as a run ended without its road is
    // named as what was running, never as what ended the run: that end came
    // from outside (SIGKILL, the kernel's memory killer) as often as from it.
    for (const RunRecord::Ended& run : runs) {
        const std::string backup = ownBackup(run.keptIn);
        std::string work = Platform::Os::recoverReadyText(ownReadyText(run, run.ready.path), backup, backups);
        if (work.empty())
            work = backup;
        // The record names the backup before anybody is told: a start that
        // ends while its box is up leaves the run to the next, with its work.
        if (work != backup && !ownBackup(work).empty())
            RunRecord::recovered(run.identity, work, run.ready.kept);
        const std::wstring text = lastRunText(run, work);
        // Opened as its project only where the record names one that is a project file.
        const std::string& project = run.ready.project;
        if (!text.empty())
            tell(run.identity + " (process " + std::to_string(run.pid) + ")", text, work,
                 project.starts_with("/") && project.ends_with(".vmp2") ? project : std::string());
        RunRecord::release(run.identity);
    }
    // Texts no record named (a run that could make none, or a start that
    // ended between reading a record and keeping its text) are kept as well.
    for (const std::string& work : Platform::Os::recoverReadyTexts(backups))
        tell("of no record", message(L"以前の実行が残した未保存の作業を、次のファイルに保存しました:") + L"\n  " + wide(work), work,
             "");
}

void openKeptWork()
{
    if (!chosen)
        return;
    const ChosenWork work = *chosen;
    chosen.reset();
    System::Log::info(Place, "the work kept by a run gone is opened: %s%s", work.backup.c_str(),
                      work.project.empty() ? " (as a new project)" : (" as " + work.project).c_str());
    Menu::FileMenu::openBackup(wide(work.backup), wide(work.project), true);
}

void finishRun()
{
    RunRecord::finish();
}

} // namespace App::FaultPolicy
