// Helpers for the store's tests against the test host.
import type { Item } from "./item";
import type { ItemEntry, Row, SqlDriver } from "./types";

/** A driver that remembers every statement it passed on. */
export function recordingDriver(inner: SqlDriver): SqlDriver & { statements: string[] } {
  const statements: string[] = [];
  return {
    statements,
    execute(sql, params = []) {
      statements.push(sql);
      return inner.execute(sql, params);
    },
  };
}

export function fresh<T extends Item>(current: T): ItemEntry<T> {
  return { current, base: null, pending: { changeId: null, sent: [] } };
}

export async function rows(driver: SqlDriver, sql: string, params: unknown[] = []): Promise<Row[]> {
  return driver.execute(sql, params);
}

export async function tableNames(driver: SqlDriver): Promise<string[]> {
  const found = await driver.execute(
    "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'notes_fts_%' ORDER BY name",
  );
  return found.map((r) => String(r.name));
}
