// The shared catalogue in Russian.
import type { RussianOf } from "../types";
import type { sharedEn } from "./shared.en";

export const sharedRu: RussianOf<typeof sharedEn> = {
  "unit.b": "Б",
  "unit.kb": "КБ",
  "unit.mb": "МБ",
  "unit.gb": "ГБ",
  "common.cancel": "Отмена",
  "common.close": "Закрыть",
  "time.sec": "{n} с",
  "time.min": "{n} мин",
  "trash.expiresIn": {
    one: "Удалится через {count} день",
    few: "Удалится через {count} дня",
    many: "Удалится через {count} дней",
  },
};
