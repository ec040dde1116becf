#pragma once
// The project's text made in memory a piece at a time, for a maker that
// gives way to others between its pieces (project/edit/ready_backup).
#include <functional>
#include <string>

namespace Edit {

class Project;
struct SceneView;

// Project::saveProjectText, asking giveWay before each object: when it
// answers true the text is left unfinished and the result is false.
bool saveProjectText(const Project& project, std::string& text,
                     const std::function<const SceneView*(int sceneId)>& viewOf, const std::function<bool()>& giveWay);

} // namespace Edit
