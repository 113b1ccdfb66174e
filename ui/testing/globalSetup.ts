// One test host for the whole run; test files find it through inject().
import type {} from "vitest";
import type { TestProject } from "vitest/node";
import { type TestHostAddress, startTestHost } from "./testHost";

declare module "vitest" {
  export interface ProvidedContext {
    testHost: TestHostAddress;
  }
}

export default async function setup(project: TestProject) {
  const host = await startTestHost();
  project.provide("testHost", { base: host.base, token: host.token });
  return () => host.stop();
}
