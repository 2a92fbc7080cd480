-- SPDX-License-Identifier: LPPL-1.3c (see quorva.sty)
-- quorva-pandoc.lua, a pandoc filter: SDL in Markdown set by the quorva
-- style in pandoc's LaTeX and PDF output.
--
--   pandoc --lua-filter=quorva-pandoc.lua notes.md -o notes.pdf
--
-- A fenced code block of class sdl becomes a quorva listing: its text goes
-- through the quorva program (quorva -n, found on the PATH; the variable
-- QUORVA names another), its attributes are the listing's keys
-- (caption="...", firstline=3, typewriter=true ...; the block's #id is its
-- label), and its caption is Markdown. Inline code of class sdl becomes
-- \quorvainline. The document loads the style where it has either. Other
-- code and other output formats are left as they are.
--
-- Copyright (C) 2026 the quorva authors
-- This work may be distributed and/or modified under the conditions of the
-- LaTeX Project Public License, either version 1.3c of this license or (at
-- your option) any later version; see quorva.sty.

local used = false

local function is_latex()
  return FORMAT:match("latex") ~= nil or FORMAT:match("beamer") ~= nil
end

local function fail(message)
  error("quorva-pandoc.lua: " .. message, 0)
end

-- Whether the braces of text pair up, as a key's value in braces must.
local function balanced(text)
  local depth = 0
  for c in text:gmatch("[{}]") do
    depth = depth + (c == "{" and 1 or -1)
    if depth < 0 then return false end
  end
  return depth == 0
end

-- A caption, written in Markdown, as LaTeX.
local function latex_of(markdown)
  local blocks = pandoc.read(markdown, "markdown").blocks
  if #blocks == 0 then return "" end
  local inlines = blocks[1].content or {}
  return (pandoc.write(pandoc.Pandoc({pandoc.Plain(inlines)}), "latex"):gsub("%s+$", ""))
end

-- The keys of a block: its #id as the label, then its attributes in the
-- order written, each value in braces. The style says what it does not
-- take; a value whose braces do not pair would end the list of keys, and is
-- refused here.
local function keys_of(block)
  local keys = {}
  if block.identifier ~= "" then
    table.insert(keys, "label={" .. block.identifier .. "}")
  end
  for _, pair in ipairs(block.attributes) do
    local name, value = pair[1], pair[2]
    if not name:match("^[%a]+$") then
      fail("the sdl block's attribute " .. name .. " is not a key of the style")
    end
    if name == "caption" then value = latex_of(value) end
    if not balanced(value) then
      fail("the sdl block's " .. name .. "=" .. value .. ": its braces do not pair up")
    end
    table.insert(keys, name .. "={" .. value .. "}")
  end
  return table.concat(keys, ",")
end

-- The filter's output for text, numbered, as the quorva environment takes it.
local function listing(text)
  local program = os.getenv("QUORVA") or "quorva"
  if text:sub(-1) ~= "\n" then text = text .. "\n" end
  local ok, out = pcall(pandoc.pipe, program, {"-n"}, text)
  if not ok then
    fail("could not run " .. program .. " -n on an sdl block (" .. tostring(out) ..
         "); install quorva, or name it in the variable QUORVA")
  end
  return out
end

function CodeBlock(block)
  if not is_latex() or not block.classes:includes("sdl") then return nil end
  used = true
  local keys = keys_of(block)
  return pandoc.RawBlock("latex", "\\begin{quorva}" .. (keys ~= "" and "[" .. keys .. "]" or "")
                         .. "\n" .. listing(block.text) .. "\\end{quorva}")
end

-- \quorvainline takes its text between two of a character that it does not
-- hold, or in braces that pair up.
local delimiters = "|!+=@;:/'\"`,.?<>*-()[]0123456789"

function Code(code)
  if not is_latex() or not code.classes:includes("sdl") then return nil end
  used = true
  local text = code.text
  for i = 1, #delimiters do
    local d = delimiters:sub(i, i)
    if not text:find(d, 1, true) then
      return pandoc.RawInline("latex", "\\quorvainline" .. d .. text .. d)
    end
  end
  if balanced(text) then
    return pandoc.RawInline("latex", "\\quorvainline{" .. text .. "}")
  end
  fail("the inline sdl text " .. text .. " holds every delimiter and braces that do not pair up")
end

function Meta(meta)
  if not used then return nil end
  local includes = meta["header-includes"]
  if includes == nil then
    includes = pandoc.MetaList({})
  elseif includes.t ~= "MetaList" then
    includes = pandoc.MetaList({includes})
  end
  table.insert(includes, pandoc.MetaBlocks({pandoc.RawBlock("latex", "\\usepackage{quorva}")}))
  meta["header-includes"] = includes
  return meta
end

return {{CodeBlock = CodeBlock, Code = Code}, {Meta = Meta}}
