#pragma once
// Scenes shown inside scenes in a project just read. A scene shows another
// through an object whose effects draw that scene's frames (its scene item,
// a scene mask, a movie file naming the scene); a chain of such scenes is
// drawn one level inside the other on the render thread's stack. A file may
// hold chains of any length: the objects through which a scene would show
// scenes deeper than SceneNestingLimit are refused where they are read.
#include <memory>
#include <utility>
#include <vector>

namespace Edit {

class Object;
class Project;

// The objects of the project that make a scene show scenes deeper than
// SceneNestingLimit, counted from the innermost: each is taken off its layer
// and out of its group (the scene's next re-index drops it) and returned. A
// scene that shows itself through others is left to the render, which draws
// nothing of it inside its own frame. Linear in the objects' items.
std::vector<std::shared_ptr<Object>> refuseDeepNesting(Project& project);

// The objects refuseDeepNesting would take, each with the id of its scene,
// left where they are.
std::vector<std::pair<int, std::shared_ptr<Object>>> deepNesting(const Project& project);
// Whether the next open of the project as it is would refuse an object for
// its nesting: the editor keeps every edit within what that open takes.
bool nestsTooDeep(const Project& project);

} // namespace Edit
