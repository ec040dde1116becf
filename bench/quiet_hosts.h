#pragma once
// The main window's hosts for a bench that runs without that window: the
// footer, the cursor and the setting windows a run would refresh are not
// there, so those calls do nothing instead of reporting a start-up that
// forgot to install them. The dialogs stay refused (and reported): a bench
// that reaches one is doing something a person would have to answer.
#include "project/edit/edit_host.h"
#include "tests/support/no_setting_windows.h"

namespace Bench {

class QuietHosts {
    struct Editing final : Edit::EditHost {
        void setFooterMessage(const std::wstring&, const std::wstring&, float) override {}
        void setBusyCursor(bool) override {}
        void setDeniedCursor() override {}
        bool isControlKeyDown() override { return false; }
        bool isMousePending() override { return false; }
    } editing_;
    TestKit::NoSettingWindows settings_;

public:
    // Installs both for the object's life.
    QuietHosts()
    {
        Edit::EditHost::install(&editing_);
        Edit::SettingHost::install(&settings_);
    }
    ~QuietHosts()
    {
        Edit::EditHost::install(nullptr);
        Edit::SettingHost::install(nullptr);
    }
    QuietHosts(const QuietHosts&) = delete;
    QuietHosts& operator=(const QuietHosts&) = delete;
};

} // namespace Bench
