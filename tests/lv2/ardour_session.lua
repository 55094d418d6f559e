-- An Ardour 7 session of both bundles, made and exported headless by
-- ardour7-lua on the "None (Dummy)" backend, driven by ardour_test.cpp
-- through the environment:
--   PINWORKS_STAGE    "make": create the session and save it; "play": add
--                     the file's region, load, export, list the port values
--                     and save; "reload": load and list the port values
--   PINWORKS_SESSION  the session's folder (its last name is its name)
--   PINWORKS_MIDI     the Standard MIDI File the oscillator's track plays
--   PINWORKS_BEATS    the file's length in quarter notes
--   PINWORKS_FRAMES   the session's length in frames
--   PINWORKS_PRESET   the id of the export preset (32-bit float WAV)
--   PINWORKS_BLOCK    the engine's period in frames
--   PINWORKS_REPORT   the file the script writes what the test reads, line
--                     by line, each starting with "pinworks:"
--
-- Ardour's Lua interface can make tracks, plug-ins, the tempo map and a
-- range, but not a MIDI region from a file (only the editor's import can).
-- So the session is saved, then (in the next run) the file's source and
-- region are written into the state file Ardour wrote (the element layout
-- Ardour writes for a MIDI region of its own), the file goes where Ardour
-- keeps a session's MIDI files, and the session is loaded: from then on
-- Ardour plays the file from its own playlist. The tracks' output connections and the
-- session's range are set in the state file too.

local stage = os.getenv("PINWORKS_STAGE")
local folder = os.getenv("PINWORKS_SESSION")
local name = folder:match("([^/]+)/*$")
local block = tonumber(os.getenv("PINWORKS_BLOCK"))

local kOscillator = "https://www.pinworks.example/lv2/wavebank"
local kTempo = "https://www.pinworks.example/lv2/beatdelay"

-- A line for the test, in a file of its own: written at once, whatever
-- Ardour does with its own output.
local function report(line)
  local file = assert(io.open(os.getenv("PINWORKS_REPORT"), "a"))
  file:write("pinworks: " .. line .. "\n")
  file:close()
end

-- Stops the script (ardour7-lua prints the message too).
local function fail(message)
  report("error " .. message)
  error("pinworks: error " .. message, 0)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend:isnil() then fail("no \"None (Dummy)\" backend") end
backend:set_buffer_size(block)

-- Every input control of the track's first plug-in, by its label.
local function printPorts(track)
  local insert = track:nth_plugin(0):to_insert()
  local plugin = insert:plugin(0)
  for i = 0, plugin:parameter_count() - 1 do
    local value, refs = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i, false)
    local pid = plugin:nth_parameter(i, false)
    if refs[3] and plugin:parameter_is_input(pid) then
      report(string.format("port %s|%s=%.9g", track:name(), plugin:parameter_label(pid), value))
    end
  end
end

local function setPort(track, label, value)
  local insert = track:nth_plugin(0):to_insert()
  local plugin = insert:plugin(0)
  for i = 0, plugin:parameter_count() - 1 do
    local pid = plugin:nth_parameter(i, false)
    if plugin:parameter_label(pid) == label then
      if not ARDOUR.LuaAPI.set_plugin_insert_param(insert, i, value) then fail("cannot set " .. label) end
      return
    end
  end
  fail("no port " .. label .. " on " .. track:name())
end

-- The end of a stage: everything is saved and written, and the test ends
-- the process. Ardour 7.3 does not always leave after an export: closing
-- the session can hang (Session::destroy joins the process graph's threads
-- while the graph's main thread waits on its semaphore), and so can the
-- process's exit, or it crashes in it.
local function finish()
  report("done")
  while true do ARDOUR.LuaAPI.usleep(1000000) end
end

local function tracks()
  local byName = {}
  for t in Session:get_tracks():iter() do byName[t:name()] = t end
  return byName
end

local function reload()
  if not load_session(folder, name) then fail("cannot load " .. folder) end
  local t = tracks()
  printPorts(t["Oscillator"])
  printPorts(t["Tempo"])
  finish()
end

local function make()
  if not create_session(folder, name, 48000) then fail("cannot create " .. folder) end
  report("backend " .. AudioEngine:current_backend_name() .. ", period " .. backend:buffer_size())

  local function track(uri, trackName)
    local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
    if info:isnil() then fail("Ardour does not list " .. uri .. " (LV2_PATH?)") end
    local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
      ARDOUR.ChanCount(ARDOUR.DataType("audio"), 1), false, info, nil, nil, 1, trackName,
      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
    if list:size() ~= 1 then fail("no track for " .. uri) end
  end
  track(kOscillator, "Oscillator")
  track(kTempo, "Tempo")

  -- The tempo map: 120 BPM, 150 from the fifth quarter note, 80 from the
  -- sixth (points on whole beats: Ardour puts a tempo on a beat).
  local map = Temporal.TempoMap.write_copy()
  map:set_tempo(Temporal.Tempo(150, 150, 4), Temporal.timepos_t.from_ticks(4 * Temporal.ticks_per_beat))
  map:set_tempo(Temporal.Tempo(80, 80, 4), Temporal.timepos_t.from_ticks(5 * Temporal.ticks_per_beat))
  Temporal.TempoMap.update(map)

  -- Ports the session must restore: non-default values on both, in the
  -- state file from the start (the module opens with them).
  local made = tracks()
  setPort(made["Oscillator"], "Wave", 2)
  setPort(made["Tempo"], "quantize", 3)

  -- The range that becomes the session's range in the state file.
  Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(tonumber(os.getenv("PINWORKS_FRAMES"))))
  Session:save_state("", false, false, false, false, false)
  finish()
end

local function play()
  local stateFile = folder .. "/" .. name .. ".ardour"
  local file = assert(io.open(stateFile, "rb"))
  local state = file:read("a")
  file:close()
  local midiName = os.getenv("PINWORKS_MIDI"):match("[^/]+$")
  local ticks = math.floor(tonumber(os.getenv("PINWORKS_BEATS")) * Temporal.ticks_per_beat)
  local count
  state, count = state:gsub("<Sources/>", string.format(
    '<Sources><Source name="%s" type="midi" flags="" id="900001" natural-position="b0" origin=""/></Sources>', midiName))
  if count ~= 1 then fail("no empty <Sources/> in the state file") end
  local region = string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" ' ..
    'whole-file="1" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" ' ..
    'position-locked="0" valid-transients="0" start="b0" length="b%d@b0" sync-position="b0" ancestral-start="b0" ' ..
    'ancestral-length="b0@b0" stretch="1" shift="1" layering-index="0" tags="" contents="0" id="900002" ' ..
    'type="midi" first-edit="nothing" source-0="900001" master-source-0="900001"/>', midiName, ticks)
  state, count = state:gsub('(<Playlist [^>]-name="Oscillator"[^>]-)/>', "%1>" .. region .. "</Playlist>")
  if count ~= 1 then fail("no empty playlist of the oscillator's track") end
  -- Each track's one output to one input of the master bus: the oscillator
  -- to the first, the tempo module to the second. (Ardour connects a new
  -- track's outputs later, in a thread of its own, so the connections are
  -- set here rather than through Lua, where that thread would add its own.)
  -- A port of no connection yet is an empty element.
  state = state:gsub('(<Port type="audio" name="[^"]*")/>', "%1></Port>")
  for track, input in pairs({ Oscillator = "Master/audio_in 1", Tempo = "Master/audio_in 2" }) do
    state, count = state:gsub('(<Port type="audio" name="' .. track .. '/audio_out 1">).-(</Port>)',
      '%1<Connection other="' .. input .. '"/>%2')
    if count ~= 1 then fail("no output port of " .. track) end
    state, count = state:gsub('(<Port type="audio" name="' .. input .. '">).-(</Port>)',
      '%1<Connection other="' .. track .. '/audio_out 1"/>%2')
    if count ~= 1 then fail("no master input " .. input) end
  end
  state, count = state:gsub('(<Location [^>]-)name="range1"([^>]-)flags="IsRangeMarker"',
    '%1name="session"%2flags="IsSessionRange"')
  if count ~= 1 then fail("no range in the state file") end
  file = assert(io.open(stateFile, "wb"))
  file:write(state)
  file:close()
  local input = assert(io.open(os.getenv("PINWORKS_MIDI"), "rb"))
  local output = assert(io.open(folder .. "/interchange/" .. name .. "/midifiles/" .. midiName, "wb"))
  output:write(input:read("a"))
  input:close()
  output:close()

  if not load_session(folder, name) then fail("cannot load " .. folder .. " after adding the region") end
  local t = tracks()
  report(string.format("regions %d, range %d-%d", t["Oscillator"]:to_track():playlist():region_list():size(),
    Session:current_start_sample(), Session:current_end_sample()))

  -- One export of the master bus: the oscillator on its first channel, the
  -- tempo module on its second.
  local export = Session:simple_export()
  if not export:set_preset(os.getenv("PINWORKS_PRESET")) then fail("no export preset") end
  export:set_folder(folder .. "/export")
  if not export:run_export() then fail("the export failed") end
  report("exported")

  printPorts(t["Oscillator"])
  printPorts(t["Tempo"])
  Session:save_state("", false, false, false, false, false)
  finish()
end

local stages = { make = make, play = play, reload = reload }
if stages[stage] == nil then fail("no stage " .. tostring(stage)) end
stages[stage]()
