#pragma once

namespace kez {

// KEZCore's reset and run steps (the core manager's part of KEZApp's orders).
// They call managers of every subsystem, so they sit with the orchestrators;
// the state they set (KEZCore::GameLang, KEZCore::IsArabic) stays in core.
class KEZCoreSteps {
public:
    // The engine's process-wide settings back to the client's defaults.
    static void Reset();
    // Brings the data directory in line with the package, then the client's
    // configuration, render settings, font, language and device record.
    static void Run();
    // Reloads the bundle manifest (a step of Run).
    static void ReloadManifest();
    // The configuration's collection interval and unload thresholds to the
    // resource module (a step of Run).
    static void InitResGCSetting();
    // Loads the interface font and places the warm-up glyphs in its texture
    // (a step of Run); a missing font is an error line.
    static void InitFontTexture();

    static constexpr const char* kWarmUpFont = "Fonts/Common/Sansation_Regular";
    // The 160 characters placed in the font texture ahead of use.
    static constexpr const char32_t* kWarmUpCharacters =
        U"五于天末开下理事画现玫珠表珍列玉平不来与屯妻到互寺城霜载直进吉协南才垢圾夫无坟增示赤过志地雪支三夺大厅左丰百"
        U"右历面帮原胡春克太磁砂灰达成顾肆友龙本村枯林械相查可机格析极检构术样档杰棕杨李要权楷七革基苛式牙划或功贡攻匠"
        U"菜共区芳燕东芝世节切芭药睛睦盯虎止旧占卤贞睡肯具餐眩瞳步眯瞎卢眼皮此量时晨果虹早昌蝇曙遇昨蝗明蛤晚景暗晃";
};

}  // namespace kez
