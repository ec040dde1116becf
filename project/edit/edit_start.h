#pragma once
// A check run on the main thread as each edit (Edit::UpdateSection) begins,
// before it takes the project lock: in test runs, the ready backup's check
// that nothing changed the project since the last edit ended. Empty: none.
#include <functional>

namespace Edit {

void setEditStartCheck(std::function<void()> check);

} // namespace Edit
