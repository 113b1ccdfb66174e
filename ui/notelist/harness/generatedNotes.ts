// Generated notes for the list harness and the benchmarks, written by one
// statement, so tens of thousands take seconds: 2 KB bodies (unless told
// otherwise) of mixed Latin and Cyrillic words (ё among them), one note a
// second apart. The store's own triggers index them as any put would.
import type { SqlDriver } from "../../../core/store/types";

export async function seedGeneratedNotes(driver: SqlDriver, count: number, options: { bodyLength?: number } = {}): Promise<void> {
  const bodyLength = options.bodyLength ?? 2048;
  const words = "garden river quiet window morning letter paper light сад река тихо окно утро письмо бумага свёкла".split(" ");
  let state = 46;
  const random = () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
  let text = "";
  while (text.length < bodyLength + 4096) text += words[Math.floor(random() * words.length)] + (random() < 0.1 ? ".\n" : " ");
  await driver.execute(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
     INSERT INTO items (id, type, deleted, updated_at, parent_id, current, pending)
     SELECT printf('00000001-0000-4000-8000-%012d', i), 'note', 0, ?2 + i * 1000, NULL,
       json_object('id', printf('00000001-0000-4000-8000-%012d', i), 'type', 'note',
         'createdAt', ?2 + i * 1000, 'updatedAt', ?2 + i * 1000, 'deleted', json('false'),
         'notebookId', NULL, 'title', trim(substr(?3, 1 + (i * 13) % 4000, 30)),
         'body', substr(?3, 1 + (i * 37) % 4000, ?4), 'tagIds', json('[]')),
       '{"changeId":null,"sent":[]}'
     FROM n`,
    [count, 1_700_000_000_000, text, bodyLength],
  );
}
