-- wrk script: each wrk thread plays its own account, as many players would.
-- Environment: FW_ACCOUNTS ("token:session,token:session,..."), FW_CALL ("getplayerdata" or
-- "savedata/choice").
local accounts = {}
for token, session in string.gmatch(os.getenv("FW_ACCOUNTS"), "(%x+):(%d+)") do
  accounts[#accounts + 1] = {token = token, session = session}
end
local call = os.getenv("FW_CALL")
local next_account = 0

setup = function(thread)
  next_account = next_account % #accounts + 1
  thread:set("token", accounts[next_account].token)
  thread:set("session", accounts[next_account].session)
end

local counter = 0

local function urlencode(text)
  return (text:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

request = function()
  if call == "getplayerdata" then
    return wrk.format("GET", "/api/getplayerdata/?api_token=" .. token)
  end
  counter = counter + 1
  local data = '{"SessionId":' .. session .. ',"Step":3,"cost":0,"coins":0,"Variables":[' ..
               '{"VarId":6,"Set":"Process","Name":"progress","Type":0,"Value":"' .. counter .. '"}]}'
  return wrk.format("POST", "/api/savedata/choice?api_token=" .. token,
                    {["Content-Type"] = "application/x-www-form-urlencoded"}, "data=" .. urlencode(data))
end
