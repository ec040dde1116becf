#pragma once
// The runs of the kept-work tests, in the real program on an X display of its
// own. Each run of the program is a process of its own: a child that runs the
// program and drags as a person does (it tells its steps on its output), or
// the program itself as a user starts it. The boxes are kept as screenshots
// (artefacts/kept_work/).
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace KeptWork {

inline const std::string LastRunBox = "前回の実行の終了";
inline const std::string NoRoad = "前回の実行は、プログラム自身の終了処理を経ずに終了しました";
inline const std::string KeptIn = "未保存の作業は次のファイルに保存されています:\n  ";

std::string env(const char* name);

// Why this test cannot run here, empty when it can; with ownsMounts it
// also takes mounts of its own, seen by its children alone. In a child the
// test started (spawn), the child's part runs instead and never returns: the
// program on the home the child's environment names, as kept_work_xvfb.cpp
// tells.
std::string whyNotHere(bool ownsMounts = false);

// A child started in the background: its output file, the process that runs it.
struct Child {
    pid_t pid = -1;
    std::string out;
    int status = -1;

    std::string value(const std::string& name) const;
    // Waits until the child told the name (or ended); its value.
    std::string waitFor(const std::string& name, int seconds = 120);
    bool ended();
    // Sends the program the signal and waits for the child to end.
    void end(int signal);
    ~Child();
};

// This test run again as a child in the background, its environment given,
// in a PID namespace of its own when asked.
void spawn(Child& child, const std::string& name, const std::vector<std::pair<std::string, std::string>>& told,
           bool ownPids = false);

// A home of its own: the data folder's settings (no resume, unless a resumed
// project is given) and a project film.vmp2 of the figure in folder "film".
std::string freshHome(const std::string& name, const std::string& resumed = "");

// The exception backups of the home's folder (the backups', or another), by name.
std::vector<std::pair<std::string, std::string>> backupsIn(const std::string& folder);

// What a start of the program as a user starts it showed: the boxes about
// runs gone (each captured, then answered with Return, its default), and its log.
struct NextStart {
    int boxes = 0;
    std::string log;
};

// The program started on the home; each box about a run gone answered with
// Return; once its main window runs, Ctrl+S pressed there when save names
// the window's title (at once: the moment each shows, no look and no
// screenshot first), then the program ended by SIGTERM. Its log is read
// from the data folder's log files, or from its output where the data
// folder cannot hold them (its settings send the log there too).
NextStart startAgain(const std::string& home, const std::string& shot, const std::string& save = "",
                     bool logInOutput = false, bool atOnce = false);

// The lines of the log that tell a run gone ("the run ... ended: <text>"), the text of each.
std::vector<std::string> toldRuns(const std::string& log);

// The frames a project text gives the figure of layer 0.
std::string figureFrames(const std::string& text);

} // namespace KeptWork
