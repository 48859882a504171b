-- sproto for scripts: schemas, messages and the request/response envelope on
-- top of the native "sproto.core".
--
-- A packet is pack(header .. content): the header is the package type (by
-- default "package", with fields type = protocol tag, session, and optionally
-- ud); the content is the request or response struct, if the protocol has one.

local core = require "sproto.core"

local sproto = {}
local host = {}

local weak_mt = { __mode = "kv" }
local sproto_mt = { __index = sproto }
local host_mt = { __index = host }

function sproto.new(bin)
	local cobj = core.newproto(bin)
	local self = {
		__cobj = cobj,
		__tcache = setmetatable({}, weak_mt),
		__pcache = setmetatable({}, weak_mt),
	}
	return setmetatable(self, sproto_mt)
end

-- Schema text needs the schema compiler ("sprotoparser") on the script path.
function sproto.parse(ptext)
	local parser = require "sprotoparser"
	return sproto.new(parser.parse(ptext))
end

local function querytype(self, typename)
	local v = self.__tcache[typename]
	if not v then
		v = core.querytype(self.__cobj, typename)
		self.__tcache[typename] = v
	end
	return v
end

function sproto:exist_type(typename)
	return (pcall(querytype, self, typename))
end

function sproto:encode(typename, tbl)
	return core.encode(querytype(self, typename), tbl)
end

function sproto:decode(typename, bin, into)
	return core.decode(querytype(self, typename), bin, into)
end

function sproto:pencode(typename, tbl)
	return core.pack(core.encode(querytype(self, typename), tbl))
end

function sproto:pdecode(typename, bin, into)
	return core.decode(querytype(self, typename), core.unpack(bin), into)
end

function sproto:default(typename)
	return core.default(querytype(self, typename))
end

local function queryproto(self, pname)
	local v = self.__pcache[pname]
	if not v then
		local tag, req, resp = core.protocol(self.__cobj, pname)
		if tag == nil then
			error("sproto protocol not found: " .. tostring(pname), 3)
		end
		local name = pname
		if type(pname) == "number" then
			name, tag = tag, pname
		end
		v = { request = req, response = resp, name = name, tag = tag }
		self.__pcache[name] = v
		self.__pcache[tag] = v
	end
	return v
end

sproto.queryproto = queryproto

function sproto:exist_proto(pname)
	return core.protocol(self.__cobj, pname) ~= nil
end

function sproto:request_encode(protoname, tbl)
	local p = queryproto(self, protoname)
	if p.request then
		return core.encode(p.request, tbl or {}), p.tag
	end
	return "", p.tag
end

function sproto:response_encode(protoname, tbl)
	local p = queryproto(self, protoname)
	if p.response and p.response ~= true then
		return core.encode(p.response, tbl or {})
	end
	return ""
end

function sproto:request_decode(protoname, bin)
	local p = queryproto(self, protoname)
	if p.request then
		return (core.decode(p.request, bin)), p.name
	end
	return nil, p.name
end

function sproto:response_decode(protoname, bin)
	local p = queryproto(self, protoname)
	if p.response and p.response ~= true then
		return (core.decode(p.response, bin))
	end
	return nil
end

function sproto:host(packagename)
	packagename = packagename or "package"
	local obj = {
		__proto = self,
		__package = querytype(self, packagename),
		__session = {},
	}
	return setmetatable(obj, host_mt)
end

local function packet(self, header, struct, args)
	local h = core.encode(self.__package, header)
	if struct and struct ~= true then
		return core.pack(h .. core.encode(struct, args or {}))
	end
	return core.pack(h)
end

local function gen_response(self, response, session)
	return function(args, ud)
		return packet(self, { session = session, ud = ud }, response, args)
	end
end

-- dispatch(bin) -> "REQUEST", name, args, respond(args, ud) or nil, ud
--               -> "RESPONSE", session, args, ud
function host:dispatch(bin)
	bin = core.unpack(bin)
	local header, size = core.decode(self.__package, bin)
	local content = bin:sub(size + 1)
	if header.type then
		local proto = queryproto(self.__proto, header.type)
		local result
		if proto.request then
			result = core.decode(proto.request, content)
		end
		if header.session then
			return "REQUEST", proto.name, result, gen_response(self, proto.response, header.session), header.ud
		end
		return "REQUEST", proto.name, result, nil, header.ud
	end
	local session = header.session
	if session == nil then
		error("sproto response without a session", 2)
	end
	local response = self.__session[session]
	if response == nil then
		error("sproto response for unknown session " .. tostring(session), 2)
	end
	self.__session[session] = nil
	if response == true then
		return "RESPONSE", session, nil, header.ud
	end
	return "RESPONSE", session, (core.decode(response, content)), header.ud
end

-- attach(sp) -> function(name, args, session, ud) -> request packet; a session
-- makes the host expect the protocol's response.
function host:attach(sp)
	return function(name, args, session, ud)
		local proto = queryproto(sp, name)
		if session then
			self.__session[session] = proto.response or true
		end
		return packet(self, { type = proto.tag, session = session, ud = ud }, proto.request, args)
	end
end

return sproto
