#pragma once
// Work of an object's input that reads nothing of the project (a large
// picture made ready for drawing): made by the input's preparation on the
// planning thread, done by the object thread just before the object is
// drawn, without the project lock where the frame may let it go, and read
// by the input as it draws.
namespace Render {

class PreparedInput {
public:
    virtual ~PreparedInput() = default;
    virtual void prepare() = 0;
};

} // namespace Render
