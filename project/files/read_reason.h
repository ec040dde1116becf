#pragma once
// Why a file of the project's kinds (a project, an alias) or a part of it
// could not be read, as the user is told it: keys of the Message table, so
// that a box shows them in the user's language. The readers' failure reports
// keep their own words for the log.
#include "core/file_text.h"

#include <exception>
#include <string_view>

namespace Edit::ReadReason {

inline constexpr const wchar_t* FewFrames = L"フレーム番号が足りません";
inline constexpr const wchar_t* BadFrames = L"フレーム番号が正しくありません";
inline constexpr const wchar_t* ManyMidPoints = L"中間点が多すぎます";
inline constexpr const wchar_t* MidPointOrder = L"中間点の順序が正しくありません";
inline constexpr const wchar_t* BadLayer = L"レイヤー番号が正しくありません";
inline constexpr const wchar_t* NoSuchScene = L"ファイルにないシーンを指しています";
inline constexpr const wchar_t* ManyEffects = L"効果が多すぎます";
inline constexpr const wchar_t* EffectOrder = L"効果の並びが正しくありません";
inline constexpr const wchar_t* NoEffect = L"効果がありません";
inline constexpr const wchar_t* UnknownEffect = L"登録されていない効果です";
inline constexpr const wchar_t* MissingValue = L"必要な値がありません";
inline constexpr const wchar_t* BadValue = L"値の形式が正しくありません";
inline constexpr const wchar_t* ChangedValue = L"書かれたとおりには読めない値です";
inline constexpr const wchar_t* LongName = L"名前が長すぎます";
inline constexpr const wchar_t* LongText = L"文字列が長すぎます";
inline constexpr const wchar_t* NoObjectSection = L"オブジェクトのセクションがありません";
inline constexpr const wchar_t* UnknownSection = L"不明なセクションです";
inline constexpr const wchar_t* NotUtf8 = L"UTF-8 の文字列ではありません";
inline constexpr const wchar_t* LineNotRead = L"読み込めない行です";
inline constexpr const wchar_t* UnknownKey = L"不明なキーです";
inline constexpr const wchar_t* DuplicateKey = L"重複したキーです";
inline constexpr const wchar_t* RepeatedSection = L"重複したセクションです";
inline constexpr const wchar_t* SceneTwice = L"同じシーンのセクションが前にあります";
inline constexpr const wchar_t* NoScene = L"シーンのセクションがありません";
inline constexpr const wchar_t* BadScene = L"シーンの設定が正しくありません";
inline constexpr const wchar_t* ManyGridLines = L"グリッドの線が多すぎます";
inline constexpr const wchar_t* ManySections = L"セクションが多すぎます";
inline constexpr const wchar_t* ManyScenes = L"シーンが多すぎます";
inline constexpr const wchar_t* DeepNesting = L"シーンの入れ子が深すぎます";
inline constexpr const wchar_t* TooLarge = L"ファイルが大きすぎます";
inline constexpr const wchar_t* NotPlainFile = System::NotPlainFile;
inline constexpr const wchar_t* BadUtf16 = L"UTF-16 の文字列が壊れています";
inline constexpr const wchar_t* NoHeader = L"ヘッダのセクションがありません";
inline constexpr const wchar_t* FilterObject = L"フィルタオブジェクトには対応していません";
inline constexpr const wchar_t* NoRoom = L"置ける場所がありません";
inline constexpr const wchar_t* NotReadable = L"読み込めない内容です";

// The reason for a reader's failure report, by its message (the first line
// of its text); NotReadable for a report of no known kind.
const wchar_t* of(const std::exception& e);
const wchar_t* ofMessage(std::string_view message);

} // namespace Edit::ReadReason
