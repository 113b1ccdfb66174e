// Prints the figures of a large sync between two test hosts through the real
// server; asserts nothing about speed.
import { afterAll, beforeAll, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../ui/testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../ui/testing/syncDevices";
import { formatSyncFigures, runSyncBench } from "./syncBench";

let server: RunningSyncServer;
let sender: TestDevice;
let receiver: TestDevice;

beforeAll(async () => {
  server = await startSyncServer();
  [sender, receiver] = await Promise.all([startDevice(server.url), startDevice(server.url)]);
  const email = testEmail("bench");
  await sender.signUp(email, "benchmark password");
  await receiver.signIn(email, "benchmark password");
});

afterAll(async () => {
  await Promise.all([sender?.stop(), receiver?.stop()]);
  await server?.stop();
});

it("measures pushing and pulling a large library", async () => {
  const figures = await runSyncBench(sender, receiver, () => performance.now());
  process.stdout.write(formatSyncFigures(figures) + "\n");
});
