-- SPDX-License-Identifier: LPPL-1.3c (see quorva.sty)
-- quorva.lua: the Lua of the quorva style in LuaLaTeX, loaded by
-- quorva-luatex.def, which finds it by TeX's file search, beside quorva.sty.
-- Its version and date are the style's.
--
-- Copyright (C) 2026 the quorva authors
-- This work may be distributed and/or modified under the conditions of the
-- LaTeX Project Public License, either version 1.3c of this license or (at
-- your option) any later version; see quorva.sty.

local quorva = {}

-- While a listing is read, the input filter below rewrites its lines: a
-- byte that is not part of a UTF-8 character, and a NUL, become
-- \quorvabadbyte{}, and a character of more than one byte becomes
-- \quorvacharacter{N}, N its code point, which the style sets or marks.
-- LuaTeX itself would stop at a byte that is not UTF-8 and at a U+FFFD,
-- which it takes for one, and a NUL would end the line; the braces keep a
-- blank after the command.
local special = "[%z\128-\255]"
local mark = "\\quorvabadbyte{}"

local function character(code)
  return "\\quorvacharacter{" .. code .. "}"
end

-- The length of the UTF-8 character that starts at byte i of line, or 0 if
-- none does there: the bytes a well-formed character may have (no overlong
-- forms, no surrogates, nothing past U+10FFFF).
local function length(line, i)
  local c = string.byte(line, i)
  local n, low, top = 0, 128, 191
  if c >= 194 and c <= 223 then n = 1
  elseif c >= 224 and c <= 239 then n = 2
    if c == 224 then low = 160 elseif c == 237 then top = 159 end
  elseif c >= 240 and c <= 244 then n = 3
    if c == 240 then low = 144 elseif c == 244 then top = 143 end
  else return 0 end
  for k = 1, n do
    local d = string.byte(line, i + k)
    if d == nil or d < low or d > top then return 0 end
    low, top = 128, 191
  end
  return n + 1
end

-- A line as UTF-8: its ASCII as it stands, its other characters as
-- commands, a mark for each byte that is neither; nil (the line as it
-- stands) if it is all ASCII but a NUL.
function quorva.clean(line)
  local first = string.find(line, special)
  if not first then return nil end
  local out, i, last = {string.sub(line, 1, first - 1)}, first, string.len(line)
  while i <= last do
    local c = string.byte(line, i)
    if c > 0 and c < 128 then
      local j = string.find(line, special, i) or last + 1
      table.insert(out, string.sub(line, i, j - 1))
      i = j
    else
      local n = c > 0 and length(line, i) or 0
      if n > 0 then
        table.insert(out, character(utf8.codepoint(line, i)))
        i = i + n
      else
        table.insert(out, mark)
        i = i + 1
      end
    end
  end
  return table.concat(out)
end

-- A line as ISO 8859-1: each byte its character, but the C1 control bytes,
-- 0x80 to 0x9F, which are not text there either, and a NUL.
function quorva.latin1(line)
  if not string.find(line, special) then return nil end
  local out = {}
  for i = 1, string.len(line) do
    local c = string.byte(line, i)
    if c > 0 and c < 128 then table.insert(out, string.char(c))
    elseif c >= 160 then table.insert(out, character(c))
    else table.insert(out, mark) end
  end
  return table.concat(out)
end

-- The input filter on, for a listing in ISO 8859-1 if latin1, else in UTF-8;
-- and off again at the listing's end.
function quorva.read(latin1)
  luatexbase.add_to_callback("process_input_buffer",
    latin1 and quorva.latin1 or quorva.clean, "quorva.clean")
end

function quorva.endread()
  luatexbase.remove_from_callback("process_input_buffer", "quorva.clean")
end

-- Polyglossia spaces out punctuation in LuaTeX where an attribute of its own
-- is set: unset in a listing.
function quorva.nopunctuation()
  local a = luatexbase.attributes.polyglossia_punct
  if a then tex.setattribute(a, -0x7FFFFFFF) end
end

-- \quorvafile: the path by which TeX's search finds a source, as a string
-- (nothing if there is none); and whether the source is newer than the
-- listing made from it.
function quorva.where(name)
  tex.sprint(-2, kpse.find_file(name, "tex", true) or "")
end

function quorva.newer(a, b)
  local ta = lfs.attributes(a, "modification")
  local tb = lfs.attributes(b, "modification")
  tex.sprint((ta and tb and ta > tb) and 1 or 0)
end

return quorva
