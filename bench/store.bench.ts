// Prints the local store's figures through the test host, beside the floor
// of the same statements on the database alone; asserts nothing about speed.
// Leaves the recorded statements in build/bench for the in-app benchmark's floor.
import { it } from "vitest";
import { useFileHost } from "../ui/testing/fileHost";
import { formatFloor, recordingPath, runFloor, statementRecorder } from "./storeFloor";
import { STORE_BENCH_NOTES, formatStoreFigures, runStoreBench } from "./storeBench";

const host = useFileHost();

it.each(STORE_BENCH_NOTES.map((n) => [n]))("measures the local store with %i notes through the test host", async (notes) => {
  await host.freshDatabase();
  const recorder = statementRecorder(host.platform.driver);
  const figures = await runStoreBench(recorder.driver, () => performance.now(), { notes, onPhase: recorder.onPhase });
  const path = recordingPath(notes);
  await recorder.save(path);
  const floor = runFloor(path);
  process.stdout.write(formatStoreFigures("test host", figures) + "\n" + formatFloor("the test host", notes, figures.putSeconds, floor) + "\n");
});
