#pragma once
// The effects that objects read from a file carry: what the edit service
// hands to its holdFileCode hook for a project, a scene or placed objects.
#include "project/model/object_list.h"

#include <vector>

namespace Effect { class EffectBase; }

namespace Edit {

class Project;
class Scene;

std::vector<const Effect::EffectBase*> effectsOf(const Project& project);
std::vector<const Effect::EffectBase*> effectsOf(const Scene& scene);
std::vector<const Effect::EffectBase*> effectsOf(const ObjectList& objects);

} // namespace Edit
