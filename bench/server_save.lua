-- wrk script: POST step reports to /api/savedata/choice, each with a new value.
-- Environment: FW_PATH (path with ?api_token=...), FW_SESSION (session id).
local path = os.getenv("FW_PATH")
local session = os.getenv("FW_SESSION")
local counter = 0

local function urlencode(text)
  return (text:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

request = function()
  counter = counter + 1
  local data = '{"SessionId":' .. session .. ',"Step":3,"cost":0,"coins":0,"Variables":[' ..
               '{"VarId":6,"Set":"Process","Name":"progress","Type":0,"Value":"' .. counter .. '"}]}'
  return wrk.format(nil, path, nil, "data=" .. urlencode(data))
end

done = function(summary, latency, requests)
  io.write(string.format("non-2xx or errors: %d\n", summary.errors.status + summary.errors.connect +
                         summary.errors.read + summary.errors.write + summary.errors.timeout))
end
