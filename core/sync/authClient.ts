// The cloud service's account endpoints: sign-up and sign-in with the key
// envelope, recovery, password change, two-factor codes, devices, account
// details, history and deletion.
import { ApiError, AppError, DeviceLimitError, NetworkError, ProtocolError } from "../errors";
import {
  type EnvelopeCredential,
  MASTER_KEY_BYTES,
  type PasswordKeys,
  createEnvelope,
  openWithPasswordKey,
  openWithRecoveryKey,
  passwordKeys,
  rewrapEnvelope,
} from "../keys/envelope";
import { DEFAULT_KDF, type KdfParams, checkKdfMinimum } from "../keys/kdfParams";
import { type KeySet, deriveKeySet, toBase64 } from "../keys/keySet";
import { RECOVERY_KEY_BYTES, formatRecoveryKey, parseRecoveryKey, recoveryAuth } from "../keys/recoveryKey";
import { openItem } from "../keys/seal";
import { crypto, initCrypto } from "../keys/sodium";
import type { Item } from "../store/item";
import {
  type HttpAnswer,
  type HttpFetch,
  type OutgoingRequest,
  type TokenSource,
  isFiniteNumber,
  isObject,
  isSuccess,
  readErrorBody,
  readJson,
  resolveToken,
  send,
  trimBase,
} from "./http";

const REWRAP_ATTEMPTS = 3;

export interface DeviceDescriptor {
  name: string;
  platform: "desktop";
}

export interface Session {
  token: string;
  userId: string;
  deviceId: string;
  keys: KeySet;
  envelopeVersion: number;
}

export interface SignUpResult extends Session {
  /** In its display form, to be written down by the user. */
  recoveryKey: string;
}

export interface DeviceRecord {
  id: string;
  name: string;
  platform: string;
  lastSeenAt: number;
  current: boolean;
}

export interface AccountDetails {
  email: string;
  totpEnabled: boolean;
  usage: { traffic: { used: number; resetAt: number }; devices: number; blobBytes: number; blobCount: number };
  limits: { maxTrafficBytesPerMonth: number; maxBlobBytesTotal: number; historyDays: number };
}

export interface RemoteVersion {
  rev: number;
  replacedAt: number;
  item: Item;
}

/**
 * Keys derived at a sign-in, kept so that the retry with a two-factor code
 * does not pay for a second slow derivation.
 */
export interface SignInKeyCache {
  entry?: { email: string; password: string; salt: string; kdfJson: string; keys: PasswordKeys };
}

type Proof = { authKey: string } | { rkAuth: string };

export function normalizeEmail(email: string): string {
  return email.trim().toLowerCase();
}

/** The error for a refused account request. */
export async function authRefusal(answer: HttpAnswer): Promise<Error> {
  const { status } = answer;
  const body = await readErrorBody(answer);
  if (status >= 500 || status === 408 || (status === 429 && !body.hasCode)) {
    return new NetworkError(`server error ${status}`, { status });
  }
  const { code, message, details } = body;
  if (status === 403 && code === "device_limit" && Array.isArray(details.devices)) {
    const max = isFiniteNumber(details.maxDevices) ? details.maxDevices : 0;
    return new DeviceLimitError(details.devices, max, message, details);
  }
  return new ApiError(status, code, message, details);
}

export interface CloudAuthClientOptions {
  baseUrl: string;
  fetch: HttpFetch;
  token?: TokenSource;
}

export class CloudAuthClient {
  private readonly baseUrl: string;
  private readonly fetch: HttpFetch;
  private readonly token: TokenSource | undefined;

  constructor(options: CloudAuthClientOptions) {
    this.baseUrl = trimBase(options.baseUrl);
    this.fetch = options.fetch;
    this.token = options.token;
  }

  withToken(token: string): CloudAuthClient {
    return new CloudAuthClient({ baseUrl: this.baseUrl, fetch: this.fetch, token });
  }

  private async call(outgoing: Omit<OutgoingRequest, "token">, withToken: boolean): Promise<HttpAnswer> {
    let token: string | undefined;
    if (withToken) {
      const found = await resolveToken(this.token);
      if (!found) throw new AppError("this call needs a session token");
      token = found;
    }
    const answer = await send(this.fetch, this.baseUrl, token === undefined ? outgoing : { ...outgoing, token });
    if (!isSuccess(answer.status)) throw await authRefusal(answer);
    return answer;
  }

  private async callJson(outgoing: Omit<OutgoingRequest, "token">, withToken: boolean): Promise<Record<string, unknown>> {
    const body = await readJson(await this.call(outgoing, withToken));
    return isObject(body) ? body : {};
  }

  async prelogin(email: string): Promise<{ salt: string; kdf: KdfParams }> {
    const body = await this.callJson({ method: "POST", path: "/v1/auth/prelogin", json: { email: normalizeEmail(email) } }, false);
    if (typeof body.salt !== "string" || !isObject(body.kdf)) throw new ProtocolError("bad prelogin response");
    return { salt: body.salt, kdf: body.kdf as unknown as KdfParams };
  }

  async signUp(
    email: string,
    password: string,
    device: DeviceDescriptor,
    options: { masterKey?: Uint8Array; params?: KdfParams } = {},
  ): Promise<SignUpResult> {
    await initCrypto();
    if (options.masterKey && options.masterKey.length !== MASTER_KEY_BYTES) throw new AppError("master key must be 32 bytes");
    const masterKey = options.masterKey ?? crypto().randombytes_buf(MASTER_KEY_BYTES);
    const params = options.params ?? DEFAULT_KDF;
    checkKdfMinimum(params);
    const recoveryKey = crypto().randombytes_buf(RECOVERY_KEY_BYTES);
    const created = await createEnvelope(masterKey, password, recoveryKey, params);
    const body = await this.callJson(
      {
        method: "POST",
        path: "/v1/auth/signup",
        json: {
          email: normalizeEmail(email),
          authKey: toBase64(created.authKey),
          rkAuth: toBase64(created.rkAuth),
          salt: created.salt,
          kdf: created.kdf,
          envelope: created.envelope,
          device,
        },
      },
      false,
    );
    const session = sessionFields(body, deriveKeySet(masterKey));
    return { ...session, recoveryKey: formatRecoveryKey(recoveryKey) };
  }

  async signIn(
    email: string,
    password: string,
    device: DeviceDescriptor,
    options: { totp?: string; replaceDeviceId?: string; cache?: SignInKeyCache } = {},
  ): Promise<Session> {
    await initCrypto();
    const normal = normalizeEmail(email);
    const { salt, kdf } = await this.prelogin(normal);
    const kdfJson = JSON.stringify(kdf);
    const cached = options.cache?.entry;
    let keys: PasswordKeys;
    if (cached && cached.email === normal && cached.password === password && cached.salt === salt && cached.kdfJson === kdfJson) {
      keys = cached.keys;
    } else {
      keys = await passwordKeys(password, salt, kdf);
      if (options.cache) options.cache.entry = { email: normal, password, salt, kdfJson, keys };
    }
    const body = await this.login({
      email: normal,
      authKey: toBase64(keys.authKey),
      device,
      ...(options.totp === undefined ? {} : { totp: options.totp }),
      ...(options.replaceDeviceId === undefined ? {} : { replaceDeviceId: options.replaceDeviceId }),
    });
    const masterKey = await openWithPasswordKey(body.envelope as string, keys.kekPw);
    return sessionFields(body, deriveKeySet(masterKey));
  }

  async signInWithRecoveryKey(
    email: string,
    recoveryKeyText: string,
    newPassword: string,
    device: DeviceDescriptor,
    options: { params?: KdfParams; replaceDeviceId?: string } = {},
  ): Promise<Session> {
    await initCrypto();
    if (options.params) checkKdfMinimum(options.params);
    const recoveryKey = parseRecoveryKey(recoveryKeyText);
    const rkAuth = toBase64(await recoveryAuth(recoveryKey));
    const body = await this.login({
      email: normalizeEmail(email),
      rkAuth,
      device,
      ...(options.replaceDeviceId === undefined ? {} : { replaceDeviceId: options.replaceDeviceId }),
    });
    const masterKey = await openWithRecoveryKey(body.envelope as string, recoveryKey);
    const token = body.token as string;
    const bound = this.withToken(token);
    let envelopeVersion: number;
    try {
      envelopeVersion = await bound.rewrap({ recoveryKey }, { rkAuth }, newPassword, options.params);
    } catch (error) {
      try {
        await bound.logout();
      } catch {
        // the session is dropped either way; the rewrap's failure is what counts
      }
      throw error;
    }
    return { ...sessionFields(body, deriveKeySet(masterKey)), envelopeVersion };
  }

  private async login(json: Record<string, unknown>): Promise<Record<string, unknown>> {
    const body = await this.callJson({ method: "POST", path: "/v1/auth/login", json }, false);
    if (typeof body.envelope !== "string") throw new ProtocolError("login response has no key envelope");
    return body;
  }

  /** Puts a new password on the stored envelope; answers the new envelope version. */
  async rewrap(credential: EnvelopeCredential, proof: Proof, newPassword: string, params?: KdfParams): Promise<number> {
    if (params) checkKdfMinimum(params);
    for (let attempt = 0; attempt < REWRAP_ATTEMPTS; attempt += 1) {
      const current = await this.callJson({ method: "GET", path: "/v1/keys" }, true);
      if (typeof current.envelope !== "string" || !isFiniteNumber(current.version)) {
        throw new ProtocolError("bad key envelope response");
      }
      const next = await rewrapEnvelope(current.envelope, credential, newPassword, params);
      const token = await resolveToken(this.token);
      const answer = await send(this.fetch, this.baseUrl, {
        method: "POST",
        path: "/v1/auth/password",
        token: token ?? "",
        json: {
          ...proof,
          newAuthKey: toBase64(next.authKey),
          salt: next.salt,
          kdf: next.kdf,
          envelope: next.envelope,
          expectedVersion: current.version,
        },
      });
      if (answer.status === 409) continue;
      if (!isSuccess(answer.status)) throw await authRefusal(answer);
      const body = await readJson(answer);
      if (!isObject(body) || !isFiniteNumber(body.version)) throw new ProtocolError("bad password change response");
      return body.version;
    }
    throw new AppError("key envelope is being modified concurrently; try again");
  }

  private async accountEmail(): Promise<string> {
    const account = await this.getAccount();
    if (!account.email) throw new AppError("session has no account");
    return account.email;
  }

  private async authKeyFor(email: string, password: string): Promise<string> {
    const { salt, kdf } = await this.prelogin(email);
    return toBase64((await passwordKeys(password, salt, kdf)).authKey);
  }

  async changePassword(oldPassword: string, newPassword: string, params?: KdfParams): Promise<number> {
    await initCrypto();
    const email = await this.accountEmail();
    const authKey = await this.authKeyFor(email, oldPassword);
    return this.rewrap({ password: oldPassword }, { authKey }, newPassword, params);
  }

  async deleteAccount(password: string, options: { totp?: string; email?: string } = {}): Promise<void> {
    await initCrypto();
    const email = options.email ?? (await this.accountEmail());
    const authKey = await this.authKeyFor(email, password);
    await this.call(
      { method: "DELETE", path: "/v1/account", json: { authKey, ...(options.totp === undefined ? {} : { totp: options.totp }) } },
      true,
    );
  }

  async totpSetup(): Promise<{ secret: string } & Record<string, unknown>> {
    const body = await this.callJson({ method: "POST", path: "/v1/auth/totp/setup", json: {} }, true);
    if (typeof body.secret !== "string") throw new ProtocolError("bad two-factor setup response");
    return body as { secret: string };
  }

  async totpConfirm(code: string): Promise<void> {
    await this.call({ method: "POST", path: "/v1/auth/totp/confirm", json: { code } }, true);
  }

  async totpDisable(password: string, code: string): Promise<void> {
    await initCrypto();
    const authKey = await this.authKeyFor(await this.accountEmail(), password);
    await this.call({ method: "POST", path: "/v1/auth/totp/disable", json: { authKey, code } }, true);
  }

  async listDevices(): Promise<DeviceRecord[]> {
    const body = await this.callJson({ method: "GET", path: "/v1/devices" }, true);
    if (!Array.isArray(body.devices)) throw new ProtocolError("bad devices response");
    return body.devices as DeviceRecord[];
  }

  async revokeDevice(deviceId: string): Promise<void> {
    await this.call({ method: "DELETE", path: `/v1/devices/${encodeURIComponent(deviceId)}` }, true);
  }

  async logout(): Promise<void> {
    await this.call({ method: "POST", path: "/v1/auth/logout", json: {} }, true);
  }

  async getAccount(): Promise<AccountDetails> {
    const body = await this.callJson({ method: "GET", path: "/v1/account" }, true);
    if (typeof body.email !== "string" || !isObject(body.usage) || !isObject(body.limits)) {
      throw new ProtocolError("bad account response");
    }
    return body as unknown as AccountDetails;
  }

  /** The service's versions of an item, in its order; versions that do not open are left out. */
  async getHistory(itemId: string, keys: KeySet): Promise<RemoteVersion[]> {
    const body = await this.callJson({ method: "GET", path: `/v1/history/${encodeURIComponent(itemId)}` }, true);
    if (!Array.isArray(body.versions)) throw new ProtocolError("bad history response");
    const versions: RemoteVersion[] = [];
    for (const version of body.versions) {
      if (!isObject(version) || typeof version.blob !== "string") continue;
      try {
        const item = openItem(keys, itemId, version.blob);
        versions.push({ rev: Number(version.rev), replacedAt: Number(version.replacedAt), item });
      } catch {
        // a version this device cannot read is simply not offered
      }
    }
    return versions;
  }
}

function sessionFields(body: Record<string, unknown>, keys: KeySet): Session {
  const device = isObject(body.device) ? body.device : {};
  if (typeof body.token !== "string" || typeof device.id !== "string") throw new ProtocolError("bad session response");
  return {
    token: body.token,
    userId: String(body.userId),
    deviceId: device.id,
    keys,
    envelopeVersion: Number(body.envelopeVersion),
  };
}
