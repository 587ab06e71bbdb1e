-- wrk script: many players at once. Each request is made by the next account of the list, each wrk
-- thread starting at its own place in it, so two connections rarely play one account at once.
-- Environment: FW_ACCOUNTS ("token:session,token:session,..."), FW_CALL ("getplayerdata" or
-- "savedata/choice"), FW_OFFSET (where in the list this wrk starts).
local accounts = {}
for token, session in string.gmatch(os.getenv("FW_ACCOUNTS"), "(%x+):(%d+)") do
  accounts[#accounts + 1] = {token = token, session = session}
end
local call = os.getenv("FW_CALL")
local offset = tonumber(os.getenv("FW_OFFSET") or "0")  -- each wrk of a run starts elsewhere
local threads = 0

setup = function(thread)
  thread:set("first", offset + threads * 31)
  threads = threads + 1
end

local counter = 0

local function urlencode(text)
  return (text:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

request = function()
  local account = accounts[(first + counter) % #accounts + 1]
  local token, session = account.token, account.session
  if call == "getplayerdata" then
    counter = counter + 1
    return wrk.format("GET", "/api/getplayerdata/?api_token=" .. token)
  end
  counter = counter + 1
  local data = '{"SessionId":' .. session .. ',"Step":3,"cost":0,"coins":0,"Variables":[' ..
               '{"VarId":6,"Set":"Process","Name":"progress","Type":0,"Value":"' .. counter .. '"}]}'
  return wrk.format("POST", "/api/savedata/choice?api_token=" .. token,
                    {["Content-Type"] = "application/x-www-form-urlencoded"}, "data=" .. urlencode(data))
end
