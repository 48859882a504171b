-- Entry script of the sample package. The Lua host runs this file and then
-- calls main(). It logs through the bound logger, counts the beats, waits on
-- game time, asks the host SDK about the device and waits for its answer
-- (scripts/run-sample gives the client the host behaviour file
-- sample/host.json), and runs the network demo against the sample game server
-- (tools/kez-gameserver; scripts/run-sample starts one and passes its port in
-- KEZ_GAMESERVER_PORT). It makes the package's pipeline settings active and
-- sets the graphics level. It loads an asset and the interface font from the
-- package's bundles, and downloads a bundle that the package lacks from the
-- sample content server
-- (tools/kez-contentserver; scripts/run-sample starts one on
-- build/sample-content and passes its address in KEZ_CONTENT_URL), then loads
-- an asset from that. It finds a path on a small grid and builds the ribbon
-- along it. It shows the start art, whose timeline switches between the small
-- scenes it loads, draws the borders of two alliances' territories, paints
-- the map's fog, switches the scene to night, and shows a hero whose
-- animation state shows its effect. An effect placeholder loads an effect
-- with its layering. It writes its texts into the framework's loading window
-- and shows a tip.

local cjson = require("cjson")

local sample = {
    updates = 0,
    lateUpdates = 0,
    fixedUpdates = 0,
    gameTime = 0,
}
Sample = sample

local function say(text)
    -- Warnings pass the logger's level filter, so they reach the engine log
    -- (the console) and the daily file.
    Debugger.LogWarning("[sample] " .. text)
end

local function onUpdate(dt, unscaledDt)
    sample.updates = sample.updates + 1
    sample.gameTime = sample.gameTime + dt
    if sample.updates % 30 == 0 then
        say(string.format("%d frames, %.2f s of game time (last frame %.3f s, unscaled %.3f s)",
            sample.updates, sample.gameTime, dt, unscaledDt))
    end
end

local function onLateUpdate()
    sample.lateUpdates = sample.lateUpdates + 1
end

local function onFixedUpdate(fixedDt)
    sample.fixedUpdates = sample.fixedUpdates + 1
end

local function runNetDemo()
    local found, net_demo = pcall(require, "net_demo")
    if not found then
        say("no network demo in this package")
        return
    end
    local port = tonumber(os.getenv("KEZ_GAMESERVER_PORT") or "") or net_demo.DEFAULT_PORT
    say("network demo against 127.0.0.1:" .. port)
    sample.net = net_demo.Run("127.0.0.1", port, {
        count = 3,
        onDone = function(result)
            if result.error then
                say("network demo ended: " .. result.error)
            else
                say("network demo done: " .. #result.replies .. " replies")
            end
        end,
    })
end

-- The host answers "hostCallSdk" with a message for op code 7 (sample/host.json).
local function runSdkDemo()
    local sdk = KEZSDK.Instance
    if not sdk then
        say("no SDK bridge")
        return
    end
    say("SDK: device " .. sdk:GetDeviceID() .. ", language " .. KEZSDK.GetDeviceLang()
        .. ", Android " .. KEZSDK.GetAndroidOSVersion())
    sdk:AddSdkCallback(7, function(json)
        sample.sdkAnswer = json
        say("SDK answer for op code 7: " .. json)
    end)
    sdk:CallAndroidSDKFunc("getUserInfo", "{}")
end

-- An asset of a bundle in the package: the bundle loads (with its
-- dependencies) and the asset comes out of it.
local function runBundleDemo()
    ResManager.TryLoadRes("ui/atlas/common.bytes", function(ok, _, loader)
        if not ok then
            say("bundle ui/atlas/common.bytes did not load")
            return
        end
        local sprite = loader.ResultObject:LoadAsset("icon", Sprite)
        say("asset from the package's bundle ui/atlas/common.bytes: " .. sprite.name)
    end)
    -- The interface's dynamic font (TrueType bytes that labels measure and
    -- draw with at any size).
    ResManager.TryLoadRes("fonts/common/sansation_regular.bytes", function(ok, _, loader)
        if not ok then
            say("bundle fonts/common/sansation_regular.bytes did not load")
            return
        end
        local font = loader.ResultObject:LoadAsset("sansation_regular")
        sample.fontName = font.name
        say("font from the package's bundle fonts/common/sansation_regular.bytes: " .. font.name)
    end)
end

-- A pooled effect from a package bundle: destroying it parks it in its pool,
-- and the next request hands the same instance out again.
local function runPoolDemo()
    local stage = GameObject("SampleStage")
    local first = ResCache.AddGameObject(stage, "UI/Effect/Spark/spark.prefab")
    if not first then
        say("pooled effect UI/Effect/Spark/spark.prefab did not load")
        return
    end
    ResCache.GameObjectDestroy(first)
    local parked = ObjectPoolManager.Instance:GetPool("spark").avaliableCount
    local again = ResCache.AddGameObject(stage, "UI/Effect/Spark/spark.prefab")
    say(string.format("pooled effect %s: %d parked, handed out again %s", again.name, parked, tostring(again == first)))
end

-- An effect placeholder: it loads the effect template asynchronously under
-- its own object and hands the effect's layering (read from the template,
-- with its own flags) the settings the placeholder carries. Outside an
-- interface the layering shifts sorting orders (none here: no panel above).
local function runEffectDemo()
    local slot = GameObject("SampleEffectSlot")
    local fx = slot:AddComponent("AsyncEffect")
    fx.url = "UI/Effect/Glow/glow.prefab"
    fx.useRenderQueue = false
    fx.mType = ParticleLayer.RenderType.FRONT
    fx.mDepth = 5
    fx.onLoadSuccess = AsyncEffect.OnLoadSuccess(function(placeholder)
        local layer = GameObject.Find("SampleEffectSlot/Glow"):GetComponent("ParticleLayer")
        sample.effect = layer
        say(string.format("effect placeholder %s: layering type %d, depth %d, checks visibility %s",
            placeholder.name, layer.type, layer.depth, tostring(layer.checkVisible)))
    end)
end

-- A bundle from the content server: its MD5 from the server's index, the file
-- into the data directory's bundle root, then an asset out of it.
local WEB_BUNDLE = "web/greeting.bytes"

local function loadWebBundle()
    ResManager.TryLoadRes(WEB_BUNDLE, function(ok, _, loader)
        if not ok then
            say("downloaded bundle " .. WEB_BUNDLE .. " did not load")
            return
        end
        local note = loader.ResultObject:LoadAsset("greeting", TextAsset)
        sample.webNote = note.text
        say("asset from the downloaded bundle " .. WEB_BUNDLE .. ": " .. note.name .. " \"" .. note.text .. "\"")
    end)
end

local function runDownloadDemo()
    local base = os.getenv("KEZ_CONTENT_URL")
    if not base or base == "" then
        say("no content server")
        return
    end
    ResManager.DownloadString(base .. "/index.json", "", function(status, text)
        local ok, index = pcall(cjson.decode, text)
        local entry
        for _, e in ipairs(ok and type(index) == "table" and index or {}) do
            if e.res == WEB_BUNDLE then entry = e end
        end
        if status ~= DownloadStatus.Success or not entry then
            say("content server: no " .. WEB_BUNDLE .. " in its index")
            return
        end
        ResManager.DownloadRes(base .. "/" .. entry.res, "", entry.md5, entry.res, entry.res, function(done)
            if done ~= DownloadStatus.Success then
                say("download of " .. WEB_BUNDLE .. " failed")
                return
            end
            say(string.format("downloaded %s (%d bytes, md5 %s)", WEB_BUNDLE, entry.size, entry.md5))
            loadWebBundle()
        end, nil)
    end, nil)
end

-- The graphics settings: the pipeline settings asset from the package's
-- "Renderer/" bundles made active, and the level the quality presets use.
-- Territory borders: alliance 1 owns a ring of tiles (its outline and its
-- hole are two loops), alliance 2 one tile; each loop becomes a line object
-- from the package's line template under the line root.
local function runTerritoryDemo()
    local root = GameObject("TerritoryRoot")
    TerritoryManager.territoryLineRoot = root.transform
    TerritoryManager.SetMapSize(32, 32)
    local manager = TerritoryManager.GetInstance()
    local drawn = {}
    manager.drawLineDelegate = function(allianceId, line)
        local mesh = line:GetComponent("LodTerritoryLine").meshFilter.sharedMesh
        table.insert(drawn, string.format("%s (%d vertices)", allianceId, mesh.vertexCount))
    end
    local ring = {}
    for r = 0, 2 do
        for c = 0, 2 do
            if r ~= 1 or c ~= 1 then table.insert(ring, { gridPosX = 4 + c, gridPosY = 4 + r }) end
        end
    end
    manager:UpdateTerritoryPromote({
        { list = ring, uvStep = 0, width = 2, allianceId = 1, lineColor = Color.blue },
        { list = { { gridPosX = 10, gridPosY = 4 } }, uvStep = 0, width = 2, allianceId = 2, lineColor = Color.red },
    })
    say("territory lines: " .. table.concat(drawn, ", "))
end

-- The map's fog: cell states painted into a texture, and four such
-- textures combined into the quarters of one.
local function runFogDemo()
    local fog = KEZUtils.CreateTexture2D(4, 1)
    KEZUtils.SetFogColor(fog, "2|1|0|0", Color.black, Color.gray, Color.white)
    local map = KEZUtils.FourToOne(8, { fog, fog, fog, fog })
    say(string.format("fog painted: 4 cells, quarters in %dx%d", map.width, map.height))
end

local function runGraphicsDemo()
    local G = GraphicsSettingManager
    G.ReloadAsset()
    G.SetGraphicsLevel(G.GraphicsLevel.MEDIUM)
    say(string.format("graphics: level %d, render scale %.2f, shadow distance %g, batcher %s",
        G.GetGraphicsLevel(), G.GetRenderScale(), G.GetShadowDistance(), tostring(G.GetSrpBatcher())))
    -- The interface camera's blurred backdrop, the texture windows put behind them.
    local gather = GameObject("UICamera"):AddComponent(RenderResultGather)
    local shot = gather:GetTexture()
    say(string.format("interface backdrop: %s %dx%d", shot.name, shot.width, shot.height))
    -- The terrain texture is drawn again on the next camera frame, and a decal
    -- takes its projector camera's view-projection every frame.
    G.ForceRedrawTerrain()
    local projector = GameObject("Decal"):AddComponent(CameraProjector)
    projector.projCam = GameObject("ProjectorCamera"):AddComponent(Camera)
    say("decal projected by " .. projector.projCam.gameObject.name)
end

-- The start art from its template: its small scenes preloaded and loaded
-- additively from their bundles, the timeline switching between them.
local function runStartSceneDemo()
    local art = ResCache.AddGameObject(GameObject("StartStage"), "Loading/Start/start.prefab")
    if not art then
        say("start art Loading/Start/start.prefab did not load")
        return
    end
    local controller = art:GetComponent("StartSceneController")
    controller.onSceneChange = function(name)
        say(string.format("start scene: %s (%s)", name, tostring(SceneUtils.HasLoadedScene(name))))
    end
    controller.onComplete = function(index)
        sample.startDone = index
        say(string.format("start timeline %d ended on %s, %d scenes", index,
            SceneUtils.GetActiveScene().name, SceneUtils.GetSceneCount()))
    end
    controller:SetSceneLoadInterval(0.25)
    controller:loadAllScenes()
    controller:PlayTimelineMain()
end

-- The drop-down list as the scripts fill it and hear its choice, and a style
-- preset's values.
local function runInterfaceDemo()
    local host = GameObject("SampleDropDown")
    local dropDown = host:AddComponent(UIPopupListAdvanced)
    dropDown:AddItem("north", function() say("drop-down: north's own callback") end)
    dropDown:AddItem("south")
    EventDelegate.Add(dropDown.onChange, function()
        say(string.format("drop-down chose %s, item %d", UIPopupListAdvanced.current.value, dropDown:GetCurrentIndex()))
    end)
    -- Chosen and cleared again: without keepValue the control holds no choice.
    dropDown.value = "north"
    local pop = host:AddComponent(KezStylePop)
    pop.Style = 2
    pop.Size = Vector2(640, 960)
    say(string.format("style preset: style %d, size %gx%g", pop.Style, pop.Size.x, pop.Size.y))
end

-- A text input typed through the host's keyboard: selecting it opens the
-- keyboard in the next frame, and the sample host answers with a running
-- composition, which the input inserts at its caret.
local function runTextInputDemo()
    local input = GameObject("SampleInput"):AddComponent(UIInput)
    input.characterLimit = 12
    EventDelegate.Add(input.onChange, function()
        say(string.format("text input: %s, caret at %d", input.value, input.cursorPosition))
    end)
    input.isSelected = true
end

-- Day and night: the sun blends to its evening light, the switch to night
-- makes the package's lamp load and play its night effect after a short
-- random delay, and the shadow camera projects the tagged caster onto the
-- tagged ground.
local function runLightingDemo()
    local sun = GameObject("Sun")
    local handler = sun:AddComponent(LightingHandler)
    handler.directionLight = sun:AddComponent(Light)
    local lighting = LightingManager.GetInstance()
    lighting.lightingHandler = handler
    lighting:UpdateLighting(Color(1, 1, 1, 1), 1, Color(1, 0.6, 0.3, 1), 0.6, 0.5, 0)
    local stage = GameObject("NightStage")
    local lamp = ResCache.AddGameObject(stage, "Effect/Night/lamp.prefab")
    if not lamp then
        say("night lamp Effect/Night/lamp.prefab did not load")
        return
    end
    local caster = GameObject("Tower")
    caster.tag = "ShadowProjector"
    caster:AddComponent(MeshFilter)
    local ground = GameObject("Ground")
    ground.tag = "ShadowReciver"
    ground:AddComponent(MeshFilter)
    local shadowCamera = GameObject("ShadowCamera")
    shadowCamera:AddComponent(Camera)
    shadowCamera:AddComponent("ShadowCameraCtrl")
    lighting:SetIsNight(true)
    coroutine.start(function()
        -- The light's transition takes 0.5 s; the effect follows its delay and load.
        coroutine.wait(0.6)
        local waited = 0
        while lamp.transform.childCount == 0 and waited < 5 do
            coroutine.wait(0.1)
            waited = waited + 0.1
        end
        sample.nightEffects = lamp.transform.childCount
        say(string.format("night: light %.2f, lamp effects %d", handler.lightDirectionIntensity,
            sample.nightEffects))
    end)
end

-- A hero from its template: its animator's state tells the effect controller
-- and the scripts, and the state's effect loads under the hero's hand.
local function runHeroDemo()
    local knight = ResCache.AddGameObject(GameObject("HeroStage"), "UI/Hero/Knight/knight.prefab")
    if not knight then
        say("hero UI/Hero/Knight/knight.prefab did not load")
        return
    end
    knight:GetComponent("LuaAnimationEvent").callback = function(name)
        say("hero state: " .. name)
    end
    knight:GetComponent("ModelEffectController").callBackDelegate = function(effect)
        sample.heroEffect = effect.name
        say(string.format("hero effect: %s under %s, playing %s", effect.name, effect.transform.parent.name,
            tostring(effect:GetComponent("ParticleController").IsPlaying)))
    end
end

-- A flip-book walker from its template: its animator plays the walk from
-- the atlas template and tells the scripts of the frame that has an event.
local function runSpriteDemo()
    local walker = ResCache.AddGameObject(GameObject("SpriteStage"), "UI/Sprite/Walker/walker.prefab")
    if not walker then
        say("sprite walker UI/Sprite/Walker/walker.prefab did not load")
        return
    end
    local animator = walker:GetComponent("Sprite2DAnimator")
    walker:GetComponent("LuaAnimationEvent").callback = function(name)
        if sample.spriteEvent then return end
        sample.spriteEvent = name
        say(string.format("sprite walker: %s on %s", name, animator.spRenderer.sprite.name))
    end
    say(string.format("sprite walker: playing walk %s", tostring(animator:Play("walk", 0))))
end

-- The framework's loading window (opened by the start-up from the template
-- "Loading/Asset/ui_loading") shows the scripts' texts and eases its bar to
-- the end; a tip then says the scripts took over and closes itself after 2 s.
local function runWindowDemo()
    if not UIManager.IsOpen("ui_loading") then
        say("no loading window")
        return
    end
    UIManager.SetLoadingVersion("kez-sample 1.0.0")
    UIManager.SetLoadingMessage("Loading the sample")
    UIManager.SetLoadingStatus("scripts running")
    UIManager.SetLoadingProgress("100%")
    UIManager.SetLoadingProgress(1, 0.5, false)
    UIManager.SetLoadingContactCallback(function() say("contact button") end)
    UIManager.ShowTip("The scripts have taken over")
    say("loading window: version, message, status and progress set; tip shown")
end

-- The world map's ground and tiles: the terrain globals from the settings
-- asset, a city tile whose decorations are thinned as it grows, and a world
-- sprite drawn as a batched quad (the sample's pipeline has its batcher on).
local function runWorldTileDemo()
    local terrain = TerrainLayerManager.Instance
    terrain.LoadPath = "World/Terrain/layers.asset"
    terrain:Init()
    local layers = terrain.InfoListAsset
    local tile = GameObject("SampleTile")
    local manager = tile:AddComponent(TileCollideManager)
    manager:SetSize(Vector2(6, 6))
    for i, x in ipairs({ -1, 0 }) do
        local deco = GameObject("SampleDecoration" .. i)
        deco.transform:SetParent(tile.transform, false)
        deco.transform.localPosition = Vector3(x, 0, 0)
        local item = deco:AddComponent(TileCollideItem)
        item.size = Vector2(0.5, 0.5)
        item.mPriority = 10 - i
    end
    manager:SetScale(1, false)
    local atOne = manager.activeNum
    manager:SetScale(3, false)
    say(string.format("terrain: tiling %g, blend range %g; tile declutter: %d shown at scale 1, %d at scale 3",
        layers.tiling, layers.blendRange, atOne, manager.activeNum))
    local sprite = GameObject("SampleCity"):AddComponent(BatcherRenderer)
    sprite:loadResource("city", "c1", function(ok)
        say(string.format("batched world sprite city/c1: %s, mesh %s", ok and "shown" or "missing",
            tostring(sprite.mesh ~= nil)))
    end)
end

-- A window animation: a group of two animators on one object, and its
-- finish callback once the longer one has ended.
local function runWindowAnimationDemo()
    local window = GameObject("SampleWindow")
    local scale = window:AddComponent("KezAnimatorScale")
    scale.AnimationLength = 0.25
    scale.InitialScale = Vector3(0.5, 0.5, 0.5)
    local move = window:AddComponent("KezAnimatorMovement")
    move.AnimationLength = 0.5
    move.TargetPosition = Vector3(0, 40, 0)
    local group = window:AddComponent("KezAnimatorTotalCommander")
    group.playFinishedCallback = function()
        local p = window.transform.localPosition
        say(string.format("window animation done: scale %g, at (%g, %g)", window.transform.localScale.x, p.x, p.y))
    end
    group:PlayAll()
    say(string.format("window animation: %d animators, %g s", #group.KezAnimatorList, group:GetAnimationLength()))
end

-- A window trigger: its custom event plays the panel's group, and the
-- callback follows the end of the trigger's longest group.
local function runWindowTriggerDemo()
    local Type = KezAnimation.CommonTriggerType
    local window = GameObject("SampleAnimatedWindow")
    local panel = GameObject("SamplePanel")
    panel.transform:SetParent(window.transform, false)
    local pop = panel:AddComponent("KezAnimatorScale")
    pop.InitialScale = Vector3(0, 0, 0)
    pop.AnimationLength = 0.25
    local group = panel:AddComponent("KezAnimatorTotalCommander")
    local trigger = window:AddComponent("KezAnimationCommonTrigger")
    local entry = KezAnimation.KezAnimationCommonTrigger.KezAnimTrigger.New()
    entry.triggerType = Type.CustomEvent1
    trigger.TriggerList = { entry }
    trigger:addKezAnimToTriggerType(Type.CustomEvent1, group, 0)
    trigger:RegisterCallback(function()
        say(string.format("window trigger done: playing %s", tostring(trigger:isAnimationPlaying())))
    end)
    trigger:PlayAll(Type.CustomEvent1)
    local length = trigger:GetKezTotalCommanderListMaxLength()
    say(string.format("window trigger: %d entry, %g s, playing %s", #trigger.TriggerList, length,
        tostring(trigger:isAnimationPlaying())))
end

function main()
    say("main: " .. (ENGINE_ANDROID and "Android" or "other") .. " build, client " .. tostring(IS_CLIENT))
    -- The engine's classes: a scene object placed with a rotated vector.
    local marker = GameObject("SampleMarker")
    marker.transform.position = Quaternion.Euler(0, 90, 0) * Vector3.forward * 2
    say(string.format("screen %dx%d, marker at %s", Screen.width, Screen.height, tostring(marker.transform.position)))
    UpdateBeat:Add(onUpdate)
    LateUpdateBeat:Add(onLateUpdate)
    FixedUpdateBeat:Add(onFixedUpdate)

    coroutine.start(function()
        coroutine.wait(1)
        say(string.format("one second of game time: %d updates, %d late updates, %d fixed steps",
            sample.updates, sample.lateUpdates, sample.fixedUpdates))
    end)

    -- "marhaba [b]123[/b]" as a right-to-left label shows it: letters shaped,
    -- runs in display order, the tagged number whole beside its tags.
    say("right-to-left: " .. Bidi.BidiInterface.GetBBCodeDisplay("\217\133\216\177\216\173\216\168\216\167 [b]123[/b]"))

    -- A path on a small map grid (1 is blocked): only the turning points come
    -- back, in the finder's one result list; then the ribbon along it.
    local finder = Astar()
    local path = finder:getPath({ { 0, 0, 0 }, { 1, 1, 0 }, { 0, 0, 0 } }, { 0, 0 }, { 0, 2 })
    local turns = {}
    for i, p in ipairs(path) do turns[i] = string.format("(%d, %d)", p.x, p.y) end
    local ribbon = LinePolygon.CreateMesh(path, 0.5, 0)
    say("path search: " .. table.concat(turns, " ") .. ", ribbon of " .. ribbon.vertexCount .. " vertices")

    -- The map camera's curves, rebuilt key by key as the scripts keep them:
    -- the pitch for a LOD distance halfway between two keys.
    local mapCamera = GameObject("MapCamera"):AddComponent(LodCamera)
    local pitch = mapCamera.rotationCurve
    LodCamera.ClearCurve(mapCamera, pitch)
    LodCamera.AddCurveKey(mapCamera, pitch, 0, 40)
    LodCamera.AddCurveKey(mapCamera, pitch, 10000, 60)
    mapCamera.rotationCurve = pitch
    say(string.format("map camera pitch at 5000: %g", LodCamera.GetCameraRotXByDxf(mapCamera, 5000)))

    runTerritoryDemo()
    runFogDemo()
    runSdkDemo()

    -- The core's run step recorded the device before the scripts started.
    local device = cjson.decode(KEZUtils.DeviceInfo or "{}")
    sample.deviceModel = device.deviceModel
    say(string.format("device record: %s, screen %sx%s%s", tostring(device.deviceModel),
        tostring(device.screenWidth), tostring(device.screenHeight),
        KEZUtils.IsFirstStart and ", first start" or ""))

    -- The shaders come from the package's shader bundles, which the start-up
    -- opened; the cache finds them by the shader's own name.
    local shader = ShaderCache.LoadShader("Kez/UI/Default")
    if shader then
        say("shader cache: " .. shader.name .. ", render queue " .. shader.renderQueue)
    else
        say("shader cache: no shader Kez/UI/Default")
    end

    runWindowDemo()
    runGraphicsDemo()
    runInterfaceDemo()
    runTextInputDemo()
    runWorldTileDemo()
    runWindowAnimationDemo()
    runWindowTriggerDemo()
    runBundleDemo()
    runPoolDemo()
    runStartSceneDemo()
    runLightingDemo()
    runHeroDemo()
    runSpriteDemo()
    runEffectDemo()
    runDownloadDemo()
    runNetDemo()
end

function OnApplicationPause(paused)
    say(paused and "paused" or "resumed")
end

function OnApplicationQuit()
    say(string.format("quit after %d updates", sample.updates))
end
