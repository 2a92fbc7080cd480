-- SPDX-License-Identifier: MIT
-- l3build's settings for the style: its regression tests (testfiles/, one
-- .tlg per engine where the engines' box logs differ) and CTAN's archive.
-- Run here, in tests/l3build:
--
--   l3build check [-e ENGINE] [NAME...]   the box logs and messages
--   l3build save [-e ENGINE] NAME...      a test's log saved as its .tlg
--   l3build ctan                          check, then quorva.zip for CTAN
--
-- l3build takes what the project's build makes, from folders that the
-- environment names (check.py, for CTest's l3build.ENGINE entries, and the
-- build's ctan target set them), each with a default for a run by hand
-- after a build in the project's build/ folder:
--
--   QUORVA_STYLE     the style as the build stages it (build/style)
--   QUORVA_LISTINGS  what the filter wrote for the manual's examples, as
--                    the `manual' target leaves them (build/doc/manual)
--   QUORVA_L3BUILD   l3build's own work folder (build/l3build); never
--                    the CMake build folder itself, whose doc/ (the
--                    manual's) would be the one l3build empties to
--                    typeset in

module = "quorva"

local function setting(name, default)
  local value = os.getenv(name)
  if value == nil or value == "" then
    return default
  end
  return value
end

local project = "../.."
builddir = setting("QUORVA_L3BUILD", project .. "/build/l3build")

-- The style is not unpacked from a .dtx: the build stages it, with the
-- keywords and the characters' forms it writes from the filter's own sources.
sourcefiledir = setting("QUORVA_STYLE", project .. "/build/style")
sourcefiles = {"*.sty", "*.def", "*.lua", "quorva-keywords.tex", "quorva-forms.tex"}
installfiles = sourcefiles
unpackfiles = {}
local target = options["target"]
if (target == "check" or target == "save" or target == "doc" or target == "ctan")
    and not fileexists(sourcefiledir .. "/quorva.sty") then
  print("No quorva.sty in " .. sourcefiledir .. ": build the project first "
    .. "(cmake --build BUILD stages the style in BUILD/style), or set QUORVA_STYLE")
  os.exit(1)
end

checkengines = {"pdftex", "xetex", "luatex"}

-- The manual reads its examples' sources and the filter's listings of them
-- beside it, from three folders; l3build typesets and ships documentation
-- from one, docfiledir, staged here in the work folder from the same files
-- that doc/manual.cmake sets the manual from.
docfiledir = builddir .. "/manual"
textfiledir = project
textfiles = {"README.md", "LICENSE"}
typesetfiles = {"quorva-doc.tex"}
local examples = {}
for _, name in ipairs(ordered_filelist(project .. "/doc/examples", "*.pr")) do
  examples[#examples + 1] = {folder = project .. "/doc/examples", name = name}
end
examples[#examples + 1] = {folder = project .. "/examples", name = "crossing.pr"}
docfiles = {"latexmkrc", "quorva-pandoc.lua", "quorva.pdf"}
for _, example in ipairs(examples) do
  local listing = jobname(example.name) .. ".tex"
  docfiles[#docfiles + 1] = example.name
  docfiles[#docfiles + 1] = listing
end

local function stage_manual()
  local listings = setting("QUORVA_LISTINGS", project .. "/build/doc/manual")
  local status = cleandir(docfiledir)
    + cp("quorva-doc.tex", project .. "/doc", docfiledir)
    + cp("latexmkrc", project .. "/latex/latexmk", docfiledir)
    + cp("quorva-pandoc.lua", project .. "/latex/pandoc", docfiledir)
  for _, example in ipairs(examples) do
    local listing = jobname(example.name) .. ".tex"
    if not fileexists(listings .. "/" .. listing) then
      print("No " .. listings .. "/" .. listing .. ": build the manual first "
        .. "(cmake --build BUILD --target manual), or set QUORVA_LISTINGS")
      os.exit(1)
    end
    status = status + cp(example.name, example.folder, docfiledir)
      + cp(listing, listings, docfiledir)
  end
  if status ~= 0 then
    print("Could not stage the manual's files in " .. docfiledir)
    os.exit(1)
  end
end
if target == "doc" or target == "ctan" then
  stage_manual()
end

-- The manual is quorva.pdf, as the build names it, so that `texdoc quorva'
-- finds it; l3build would name it after its source, and ship it only under
-- that name: it is shipped as one of docfiles instead.
specialtypesetting = {
  ["quorva-doc.tex"] = {
    func = function(file, dir, cmd)
      local status = typeset(file, dir, cmd .. " -jobname=quorva")
      if status ~= 0 then
        return status
      end
      return cp("quorva.pdf", dir, docfiledir)
    end
  }
}

ctanzip = "quorva"
-- l3build leaves a copy of the archive in the folder it runs in, which is
-- the project's source here: the archive is kept in its work folder alone
-- (ctandir).
local make_ctan = target_list.ctan.func
target_list.ctan.func = function(names)
  local status = make_ctan(names)
  rmfile(currentdir, ctanzip .. ".zip")
  return status
end
