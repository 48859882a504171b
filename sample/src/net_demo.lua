-- Talks to the sample game server (tools/kez-gameserver): connects, sends a
-- few requests and prints every reply, then disconnects and disposes the
-- connection.
--
--   local net_demo = require("net_demo")
--   net_demo.Run()                          -- 127.0.0.1:net_demo.DEFAULT_PORT
--   net_demo.Run("127.0.0.1", 47100, { count = 5, onDone = function(result) end })

local net_demo = {}

net_demo.DEFAULT_HOST = "127.0.0.1"
net_demo.DEFAULT_PORT = 47100
net_demo.MSG_ECHO = 1

local function log(text)
    print("[net_demo] " .. text)
end

-- Returns the run's record: { connection, replies = { {type, seqf, seqb, payload}... },
-- error, timedOut, done }. `done` turns true once the connection is closed.
function net_demo.Run(host, port, options)
    host = host or net_demo.DEFAULT_HOST
    port = port or net_demo.DEFAULT_PORT
    options = options or {}
    local count = options.count or 3
    local result = { replies = {}, done = false }

    local conn = SocketConnection.Create()
    result.connection = conn

    local function finish()
        if result.done then return end
        result.done = true
        conn:Dispose()
        if options.onDone then options.onDone(result) end
    end

    conn.OnSocketConnected = function(c)
        log("connected to " .. c.Host .. ":" .. c.Port)
        for i = 1, count do
            c:Send(net_demo.MSG_ECHO, c:NextSequence(), "hello " .. i)
        end
    end
    conn.OnSocketMessage = function(c, msgType, seqf, seqb, payload)
        log(string.format("reply type=%d seq=%d/%d payload=%q", msgType, seqf, seqb, payload))
        result.replies[#result.replies + 1] = { type = msgType, seqf = seqf, seqb = seqb, payload = payload }
        if #result.replies == count then
            c:Disconnect()
        end
    end
    conn.OnSocketError = function(c, text)
        log("error: " .. text)
        result.error = text
        finish()
    end
    conn.OnConnectTimedout = function(c)
        log("connect timed out")
        result.timedOut = true
        finish()
    end
    conn.OnSendTimedout = function(c)
        log("send timed out; dropping the frame")
        c:CancelCurrentSend()
    end
    conn.OnSocketDisconnected = function(c)
        log("disconnected")
        finish()
    end

    conn:Connect(host, port)
    return result
end

return net_demo
