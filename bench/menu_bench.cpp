// Prints, on an X display (run under xvfb-run or tests/ui/on_xvfb.sh), the
// milliseconds of the program's start from its entry to the first frame the
// preview painted, of the menu bar's language rebuild, and of one menu of the
// bar opened with every enable, check and text rule evaluated, each beside a
// bare window of the platform layer doing comparable work in the same run (a
// window with a menu bar of the same item counts: shown until first exposed,
// its menus emptied and filled again, one opened) and the ratio.
#include "app/entry.h"
#include "core/translate_service.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/menu.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The median of runs of f, in milliseconds.
template <class F>
double median(int runs, F f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        times.push_back(ms(t0, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The items of a menu and its sub-menus.
int countItems(const Window::BaseMenu& menu)
{
    int n = 0;
    for (int i = 0; i < menu.itemCount(); ++i) {
        ++n;
        if (menu.item(i).subMenu)
            n += countItems(menu.subMenu(i));
    }
    return n;
}

struct Figures {
    double startUp = -1, rebuild = -1, rules = 0, open = -1;
    std::vector<int> itemCounts;
};

void fillPeerMenu(Ui::MenuHandle menu, int count, int& id)
{
    for (int i = 0; i < count; ++i) {
        Ui::MenuEntry entry;
        entry.id = id++;
        entry.text = L"項目 " + std::to_wstring(i) + L"\tCtrl+" + std::to_wstring(i % 10);
        Ui::insertMenuItem(menu, i, entry);
    }
}

// The bare window: a menu bar of the counts, shown until exposed; its menus
// emptied and filled again; the first one opened.
Figures peer(const std::vector<int>& counts)
{
    Figures f;
    const auto t0 = Clock::now();
    Ui::initializeApplication();
    std::vector<Ui::MenuHandle> menus;
    {
        std::unique_ptr<Ui::Surface> surface = Ui::Surface::create(L"Peer", "PeerWindow");
        Ui::MenuHandle bar = Ui::createMenu();
        int id = 40000;
        for (size_t m = 0; m < counts.size(); ++m) {
            Ui::MenuEntry title;
            title.text = L"メニュー" + std::to_wstring(m);
            title.subMenu = Ui::createMenu();
            menus.push_back(title.subMenu);
            fillPeerMenu(title.subMenu, counts[m], id);
            Ui::insertMenuItem(bar, int(m), title);
        }
        surface->setMenuBar(bar);
        surface->show(0, 0, 1500, 940, false);
        Input::activate();
        f.startUp = ms(t0, Clock::now());
        f.rebuild = median(21, [&] {
            int next = 40000;
            for (size_t m = 0; m < menus.size(); ++m) {
                while (Ui::menuItemCount(menus[m]) > 0)
                    Ui::deleteMenuItem(menus[m], 0);
                fillPeerMenu(menus[m], counts[m], next);
            }
            surface->refreshMenuBar();
            Input::wait();
        });
        f.open = median(21, [] {
            Input::openMenuBarMenu(0);
            Input::closePopups();
        });
        surface->destroy();
        Input::wait();
    }
    Ui::shutdownApplication();
    return f;
}

// A figure beside the peer's (a negative peer figure: the peer has no such work).
void print(const char* what, double ours, double theirs, double target)
{
    if (theirs < 0) {
        std::printf("%-44s %10.3f ms   peer        n/a                    (target %.0f ms)\n", what, ours, target);
        return;
    }
    std::printf("%-44s %10.2f ms   peer %10.2f ms   ratio %6.2f   (target %.0f ms)\n", what, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0, target);
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "menu bench: no display; run under xvfb-run or tests/ui/on_xvfb.sh\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The program's boxes (the software driver's warning) take their default answer at once.
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) { return point.defaultAnswer; });
    Figures ours;
    const auto t0 = Clock::now();
    App::setStartedHook([&] {
        Window::WindowService* window = Window::WindowService::Get();
        Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get();
        Input::activate();
        Ui::processMessagesUntil([&] { return preview && preview->picture.picture != nullptr; }, 30000);
        Input::wait();
        ours.startUp = ms(t0, Clock::now());
        for (int m = 0; m < 5; ++m)
            ours.itemCounts.push_back(countItems(*window->menus[m]));
        Translate::TranslateService* translate = Translate::TranslateService::Get();
        ours.rebuild = median(21, [&] {
            translate->rebuildTranslatedTexts();
            Input::wait();
        });
        // What an opening runs before the menu shows: every enable, check and text rule of the bar.
        ours.rules = median(101, [window] { window->initMenuPopup(); });
        // The File menu opened by a click (its rules run again) and closed.
        ours.open = median(21, [] {
            Input::openMenuBarMenu(0);
            Input::closePopups();
        });
        window->surface->requestClose();
    });
    const int status = App::run();
    if (status != 0 || ours.startUp < 0) {
        std::fprintf(stderr, "menu bench: the program did not start (%d)\n", status);
        return 1;
    }
    const Figures theirs = peer(ours.itemCounts);
    int items = 0;
    for (int n : ours.itemCounts)
        items += n;
    std::printf("menu bar of %d items in 5 menus; peer: a bare window of the platform layer with as many\n", items);
    print("start-up to the first painted preview frame", ours.startUp, theirs.startUp, 2000);
    print("language rebuild of the menu bar", ours.rebuild, theirs.rebuild, 100);
    print("rules of one opening (every rule evaluated)", ours.rules, -1, 5);
    print("one menu opened by a click and closed", ours.open, theirs.open, 5);
    std::printf("(a click's opening includes the input kit's 10 ms wait for the menu to show, on both sides)\n");
    return 0;
}
