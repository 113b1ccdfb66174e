// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made fresh for a test run with the openssl command in a temp
// folder (nothing of it is ever committed), for stand-ins that speak HTTPS.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface TestCertificate {
  /** The authority's certificate file, for whoever must trust the server. */
  caFile: string;
  ca: Buffer;
  key: Buffer;
  cert: Buffer;
  remove(): void;
}

export function makeTestCertificate(): TestCertificate {
  const dir = mkdtempSync(join(tmpdir(), "iw-cert-"));
  const at = (name: string) => join(dir, name);
  const openssl = (...args: string[]) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Inkwarden test authority",
    "-keyout", at("ca.key"), "-out", at("ca.pem"));
  openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", at("server.key"), "-out", at("server.csr"));
  writeFileSync(at("ext.cnf"), "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  openssl("x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-CAcreateserial",
    "-days", "2", "-extfile", at("ext.cnf"), "-out", at("server.pem"));
  return {
    caFile: at("ca.pem"),
    ca: readFileSync(at("ca.pem")),
    key: readFileSync(at("server.key")),
    cert: readFileSync(at("server.pem")),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
