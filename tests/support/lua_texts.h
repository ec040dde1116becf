#pragma once
// Lua that tests run in the program's scripts and in the interpreters.
#include <string>

namespace TestKit {

// Lua that appends one "x" to the file at path: code whose run leaves a mark.
inline std::string luaAppendTo(const std::string& path)
{
    return "local f=io.open(\"" + path + "\",\"a\") f:write(\"x\") f:close()";
}

// A Lua function that tells whether a value, spliced into a chunk as a script
// item's value is ("v=VALUE;", and "v={VALUE};" for a table item), runs
// anything when the chunk runs: a call beyond the chunk's own, or a read or
// write of a variable other than v. Defines the global `probe(value)`, which
// returns ran, compiled (whether either chunk compiled). Runs on Lua 5.1 and
// LuaJIT alike.

inline constexpr const char* LuaProbe = R"lua(
function probe(value)
  local ran, compiled = false, false
  for _, text in ipairs({ "v=" .. value .. ";", "v={" .. value .. "};" }) do
    local chunk = loadstring(text)
    if chunk then
      compiled = true
      local env = setmetatable({ v = false }, {
        __index = function() ran = true end,
        __newindex = function(t, k, x) if k ~= "v" then ran = true end rawset(t, k, x) end })
      setfenv(chunk, env)
      local calls = 0
      debug.sethook(function() calls = calls + 1 end, "c")
      pcall(chunk)
      debug.sethook()
      -- pcall, the chunk, and the sethook that ends the count
      if calls > 3 then ran = true end
    end
  end
  return ran, compiled
end
)lua";

} // namespace TestKit
