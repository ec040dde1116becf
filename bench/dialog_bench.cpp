// Prints the milliseconds of a dialog of five text rows built and shown, and
// of a menu definition dialog over 2,000 definitions opened, sorted by a
// header click and confirmed, each the median of several runs, beside a bare
// toolkit dialog doing the same work in the same run (five line edits; a
// table of 2,000 check-box lines opened, sorted and confirmed) and the ratio.
#include "core/config.h"
#include "core/ini_file.h"
#include "core/menu_define.h"
#include "platform/ui/application.h"
#include "platform/ui/bare_dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "ui/menus/dialogs/dialog_item.h"
#include "ui/menus/dialogs/menu_define_dialog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's run order alone. Seven values give the one at
// index 3; an even count gives the upper of the two middle ones, and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A menu definition that keeps its own name, so getName() returns a pointer that stays valid as
// long as the object does.
class Define final : public Menu::MenuDefineBase {
public:
    Define(const std::wstring& name, int order, const std::wstring& label)
        : MenuDefineBase("BenchMenu", name.c_str(), order, label.c_str(), true), name_(name)
    {
    }
    const wchar_t* getName() const override { return name_.c_str(); }

private:
    std::wstring name_;
};

class BenchMenuDialog : public Dialog::MenuDefineDialog<Define> {
public:
    BenchMenuDialog() : MenuDefineDialog(L"メニューの設定", "BenchMenuDialog") {}
    // Borrowed pointers: main owns the definitions, keeps them beyond the dialog and fills this
    // list before show().
    std::vector<Define*> defines;

protected:
    void createLines(std::vector<std::unique_ptr<Dialog::DialogItemListViewBase::Item>>& lines) override
    {
        addLines(lines, defines);
    }
};

// Names that sort differently from their order: kana, kanji, Latin, numbers.
std::wstring nameOf(int i)
{
    static const wchar_t* const stems[] = {L"ぼかし", L"グロー", L"色調補正", L"Shadow", L"クロマキー", L"図形", L"rotate"};
    // Multiplying scatters stems and numbers: i = 1 gives stem 2 and number 729, i = 2 gives stem
    // 4 and number 1458. 104729 shares no factor with 2000, so the 2,000 numbers are all different
    // and no two names are equal. The largest product, about 209 million, fits an int.
    return std::wstring(stems[(i * 7919) % 7]) + std::to_wstring((i * 104729) % 2000);
}

std::wstring labelOf(int i)
{
    static const wchar_t* const labels[] = {L"", L"フィルタ", L"フィルタ\\ぼかし系", L"合成", L"音声"};
    return labels[i % 5];
}

// An odd count, so the median is a run that was really measured.
constexpr int Runs = 7;
constexpr int Definitions = 2000;
constexpr int SortsPerRun = 4;

} // namespace

int main()
{
    // A platform chosen by the caller is kept. Either way the variable is set from here on, so the
    // report can print it without a null check.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Ui::initializeApplication();
    System::Config::iniFile = std::make_shared<System::IniFile>();

    // A dialog of five text rows: built, laid out and shown (its modal loop running).
    std::vector<double> five, fivePeer;
    for (int run = 0; run < Runs; ++run) {
        Dialog::DialogTemplate dialog(L"設定", "BenchFiveRows");
        for (int i = 0; i < 5; ++i)
            dialog.addItem<Dialog::DialogItemText>(L"項目 " + std::to_wstring(i), std::to_wstring(i * 10));
        double shown = 0;
        // The clock starts after the rows are added, so the figure covers create() up to the
        // moment the driver is called.
        const Clock::time_point start = Clock::now();
        // create() runs a modal loop, so the driver is what acts while the dialog is open: it
        // takes the time, then sends Escape to end the loop. It captures this run's locals by
        // reference and is set anew for each run.
        Ui::setDialogDriver([&](Ui::DialogHandle d) {
            shown = since(start);
            Drive::keyToDialog(d, 0x1B);
        });
        dialog.create();
        five.push_back(shown);
        // The bare dialog runs straight after ours in each round, so both meet much the same
        // machine load.
        fivePeer.push_back(Ui::BareDialog::showLineEdits(5));
    }

    // The menu definition dialog over 2,000 definitions.
    std::vector<std::unique_ptr<Define>> defines;
    std::vector<std::pair<std::wstring, std::wstring>> peerLines;
    for (int i = 0; i < Definitions; ++i) {
        // Held through unique_ptr, so the addresses given to the dialogs stay the same while the
        // vector grows. The peer gets the same names and labels, which makes both sort the same
        // text.
        defines.push_back(std::make_unique<Define>(nameOf(i), i, labelOf(i)));
        peerLines.emplace_back(nameOf(i), labelOf(i));
    }
    std::vector<double> open, sort, confirm, openPeer, sortPeer, confirmPeer;
    for (int run = 0; run < Runs; ++run) {
        BenchMenuDialog dialog;
        for (auto& define : defines)
            dialog.defines.push_back(define.get());
        double opened = 0, sorted = 0;
        Clock::time_point okAt;
        const Clock::time_point start = Clock::now();
        // All the work on the open dialog happens in here: the opening time is taken first, then
        // the sorts are clicked, then OK is pressed so that show() can return.
        Ui::setDialogDriver([&](Ui::DialogHandle d) {
            opened = since(start);
            const Clock::time_point sortStart = Clock::now();
            for (int i = 0; i < SortsPerRun; ++i)
                Drive::clickListHeader(dialog.list->hwnd, 0);
            // The mean of four header clicks: 40 ms in all counts as 10 ms a sort.
            sorted = since(sortStart) / SortsPerRun;
            // Taken just before the click and read after show() returns, so the confirm figure
            // covers the click, the dialog's handling of it and its closing.
            okAt = Clock::now();
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        });
        // A dialog that ends without confirming would leave no valid OK time, so the bench stops
        // with an error.
        if (!dialog.show()) {
            std::fprintf(stderr, "the menu definition dialog did not confirm\n");
            return 1;
        }
        // Must come first after show(), since anything placed before it would be counted in the
        // confirm time.
        confirm.push_back(since(okAt));
        open.push_back(opened);
        sort.push_back(sorted);
        const Ui::BareDialog::TreeTimes peer = Ui::BareDialog::treeDialog(peerLines, SortsPerRun);
        openPeer.push_back(peer.open);
        sortPeer.push_back(peer.sort);
        confirmPeer.push_back(peer.confirm);
    }
    // The last driver refers to locals of a loop pass that is over, so it is removed before
    // anything could call it.
    Ui::setDialogDriver(nullptr);

    // Targets are only text in the output; missing one does not change the exit code. A peer time
    // of zero prints a ratio of 0 instead of dividing by it.
    auto line = [](const char* what, double ours, double peer, const char* target) {
        std::printf("%-52s %8.2f ms (target %s) | bare toolkit %8.2f ms | ratio %.2fx\n", what, ours, target, peer,
                    peer > 0 ? ours / peer : 0.0);
    };
    std::printf("medians of %d runs, platform %s\n", Runs, std::getenv("QT_QPA_PLATFORM"));
    line("five-row dialog built and shown", median(five), median(fivePeer), "20 ms");
    line("menu definition dialog, 2,000 lines: open", median(open), median(openPeer), "150 ms");
    line("menu definition dialog, 2,000 lines: one sort", median(sort), median(sortPeer), "50 ms");
    line("menu definition dialog, 2,000 lines: OK", median(confirm), median(confirmPeer), "none");
    Ui::shutdownApplication();
    return 0;
}
