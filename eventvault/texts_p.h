/*
 * Supplies the wording of the vault's traces, answers and service messages, grouped by the part
 * that uses it. Many entries are fragments that the caller joins with numbers, times or other
 * fragments, so spaces, brackets and punctuation at their ends are part of the result. Tests
 * compare some joined lines byte for byte, so changing a fragment here can break them.
 */
#pragma once
// Private to EventVault: the library's own texts, Windows-1251 as every 8-bit text of the MFC
// layer (converted from the UTF-8 sources while compiling).
#include "runtime/cp1251literal.h"

namespace eventvault::text {

using runtime::detail::cp1251;

// Segments
inline constexpr auto kUnroll = cp1251(u8"Распаковщик");
inline constexpr auto kUnrollChain = cp1251(u8"Раскручиваю цепь (");
inline constexpr auto kUnrollRest = cp1251(u8"} Остаток=");
// Says that the segment was not written and the write will be repeated; the next text reports an
// unwritten segment lost on destruction, where no repeat follows.
inline constexpr auto kSegmentNotWritten = cp1251(u8"Сегмент не записан, запись повторится");
inline constexpr auto kSegmentLost = cp1251(u8"Незаписанный сегмент утерян при разрушении");

// Vault core
inline constexpr auto kUnnamed = cp1251(u8"Безымянный");
inline constexpr auto kOpenedDamaged = cp1251(u8"Открыл поврежденный индекс.");
inline constexpr auto kCannotOpenIndex = cp1251(u8"Не смог открыть индексы.");
inline constexpr auto kIndexEmpty = cp1251(u8"Индекс пуст");
inline constexpr auto kNoMemory = cp1251(u8"Не хватило памяти");
// The %d makes this a format string: it needs exactly one int when formatted.
inline constexpr auto kLoaded = cp1251(u8"Загрузил %d");
// Says that the index is refused and the map will be built anew. The leading space lets it follow
// another text.
inline constexpr auto kIndexRefused = cp1251(u8" Индекс отвергнут, карта будет построена заново");
inline constexpr auto kFutureData = cp1251(u8"Удаляю забежавшие данные");
inline constexpr auto kFutureAside = cp1251(u8"Забежавшие данные");
inline constexpr auto kException = cp1251(u8"Искл. сит.");
inline constexpr auto kWritingIndex = cp1251(u8"Записываю индекс");
inline constexpr auto kIndexNotWritten = cp1251(u8"Индекс не записан, запись повторится");
inline constexpr auto kZipLocked = cp1251(u8"Заблокировано уплотнение архивов!");
inline constexpr auto kZipEnabled = cp1251(u8"Хранилище.Включено уплотнение архивов!");
// The Zip pair above speaks of compacting archives, this Compress pair of disposing of them, so go
// by the text and not by the constant's name.
inline constexpr auto kCompressLocked = cp1251(u8"Заблокирована утилизация архивов!");
inline constexpr auto kCompressEnabled = cp1251(u8"Хранилище.Включена утилизация архивов!");
inline constexpr auto kStorage = cp1251(u8"Хранилище.");
// This and the next three fragments make up the statistics line, as in "В карте 3 дней разрешено
// 10 дней,файлов 2 Сохранено " followed by a time. The spaces around the numbers come from the
// fragments.
inline constexpr auto kInMap = cp1251(u8"В карте ");
inline constexpr auto kDaysAllowed = cp1251(u8" дней разрешено ");
inline constexpr auto kDaysFiles = cp1251(u8" дней,файлов ");
inline constexpr auto kSaved = cp1251(u8" Сохранено ");
// No space follows the colon; the zone test expects the time directly after it.
inline constexpr auto kUtilisation = cp1251(u8" Утилизация:");

// History
inline constexpr auto kTimeNotFound = cp1251(u8" time not found ");
inline constexpr auto kCannotLoad = cp1251(u8" Загрузить не удалось");

// Copy vault
inline constexpr auto kWholeMapLocal = cp1251(u8"Всю карту сделал локальной");

// Pools
inline constexpr auto kPoolNull = cp1251(u8"Попытка содания пула сегментов NULL");
inline constexpr auto kPoolBackdated = cp1251(u8"Отклонил создание пула сегментов задним числом");
inline constexpr auto kPoolDamaged = cp1251(u8"Поврежден пул сегментов");
// Reports damage to the index of a segment pool, while the text above is about the pool itself.
inline constexpr auto kIndexDamaged = cp1251(u8"Поврежден индекс пула сегментов");
inline constexpr auto kSegmentRefused = cp1251(u8"Сегмент не принят в пул");
inline constexpr auto kDeleteFile = cp1251(u8"При удалении файла");
inline constexpr auto kCreateFolder = cp1251(u8"При создании");
inline constexpr auto kLimit = cp1251(u8" Лимит=");
inline constexpr auto kDeleted = cp1251(u8"Удалил ");
// Has no leading space, so a count put between kDeleted and this word touches it unless the caller
// adds one.
inline constexpr auto kFiles = cp1251(u8"файлов.");
inline constexpr auto kIndexUnchanged = cp1251(u8"Индекс не изменился.");
inline constexpr auto kNothingHere = cp1251(u8"В этом файле ловить нечего");
inline constexpr auto kSkipBack = cp1251(u8"(Skip:Переходим назад.)");
inline constexpr auto kSecondChance = cp1251(u8"ВТОРОЙ ШАНС НЕ УПУСТИМ!");
inline constexpr auto kEmptyHere = cp1251(u8"Здесь пусто!");
inline constexpr auto kToLast = cp1251(u8"(Переходим на последний.)");
inline constexpr auto kNoLoadNeeded = cp1251(u8"Загрузка данных не требуется.");
inline constexpr auto kRead = cp1251(u8"Считал:");
inline constexpr auto kIntoContext = cp1251(u8"Внес в контекст");
inline constexpr auto kVectorNotCreated = cp1251(u8"Вектор не удалось создать");
inline constexpr auto kVectorNotRead = cp1251(u8"Вектор проинициализировать не удалось,приступаю к разрушению");
inline constexpr auto kRepeat = cp1251(u8"Повтор!");
// Goes with kOn to join two values, "Заказ от A на B"; both fragments bring their own spaces.
inline constexpr auto kOrderFrom = cp1251(u8"Заказ от ");
inline constexpr auto kOn = cp1251(u8" на ");
inline constexpr auto kVolumeException = cp1251(u8"Искл.сит. при работе с томом");

// Service
inline constexpr auto kServiceTitle = cp1251(u8"Сервис хранилища");
inline constexpr auto kStopping = cp1251(u8"Останавливается");
// The exception texts name the place where the exception was caught. Their opening varies ("Искл
// сит", "искл сит", "Искл.сит.", "Искл. сит."), so a search of the traces for one spelling misses
// the others.
inline constexpr auto kExcGetFailVault = cp1251(u8"Искл сит в GetFailVault");
inline constexpr auto kExcCopy = cp1251(u8"Искл сит в Copy");
inline constexpr auto kExcName = cp1251(u8"Искл сит в NameVaultToStream");
inline constexpr auto kExcStream = cp1251(u8"При работе с потоком");
inline constexpr auto kExcAfterSignal = cp1251(u8"Искл сит в pVault->OnAfterSignalService");
inline constexpr auto kExc = cp1251(u8"Искл сит");
inline constexpr auto kExcClear = cp1251(u8"Искл сит при ClearSignalService");
inline constexpr auto kExcFire = cp1251(u8"искл сит FireSignalService");
inline constexpr auto kExcDetachOne = cp1251(u8"Искл сит при завершении в BeforeServiceDetach");
inline constexpr auto kExcDetachAll = cp1251(u8"Искл сит при завершении");
inline constexpr auto kExcCanClose = cp1251(u8"Искл сит в VaultCanClose");
inline constexpr auto kExcCanZip = cp1251(u8"Искл сит в VaultCanZip");
inline constexpr auto kExcCanWriteIndex = cp1251(u8"Искл сит в VaultCanWriteIndex");
inline constexpr auto kExcIsOverflow = cp1251(u8"Искл сит в VaultIsOverflow");
inline constexpr auto kExcStatistica = cp1251(u8"Искл сит в VaultStatistica");
// The type name is plain text here; the value of the command is not part of it.
inline constexpr auto kExcCommand = cp1251(u8"искл CVaultEvents::ECommand cmd");
// Neither this nor kIn ends in a space, so a number after them needs its own, unlike kBuilt,
// kInspected and kTotalTime, which have spaces on both sides.
inline constexpr auto kFound = cp1251(u8" Найдено");
inline constexpr auto kIn = cp1251(u8" за");
inline constexpr auto kMs = cp1251(u8"мс");
inline constexpr auto kInterrupted = cp1251(u8"Прервано");
inline constexpr auto kBuilt = cp1251(u8" Построено ");
inline constexpr auto kInspected = cp1251(u8" Проверено ");
inline constexpr auto kTotalTime = cp1251(u8" Общее время ");
// Latin letters, while kMs is Cyrillic: the two look alike but differ in their bytes, so a
// comparison or search for one does not find the other.
inline constexpr auto kMc = cp1251(u8"mc");
// Says that the vault was detached during the pass, as distinct from kInterrupted, which says only
// that something was broken off.
inline constexpr auto kVaultGone = cp1251(u8"Хранилище отключено во время прохода");

} // namespace eventvault::text
