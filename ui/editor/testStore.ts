// The real store for editor tests, behind a switch that makes the database
// refuse every write, as a full disk or a broken connection would.
import { AppError } from "../../core/errors";
import type { SqlDriver } from "../../core/store/types";

export interface RefusingDriver extends SqlDriver {
  refuse: boolean;
}

const WRITE = /^\s*(?:INSERT|UPDATE|DELETE|REPLACE)\b/i;

export function refusingDriver(inner: SqlDriver): RefusingDriver {
  const driver: RefusingDriver = {
    refuse: false,
    execute(sql, params = []) {
      if (driver.refuse && WRITE.test(sql)) return Promise.reject(new AppError("database refuses writes"));
      return inner.execute(sql, params);
    },
  };
  return driver;
}
