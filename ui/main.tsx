import { render } from "preact";
import { installWorkerPasswordHash } from "../core/keys/pwhashWorker";
import { installPageBehaviour } from "./kit/pageBehaviour";
import { type Platform, createPagePlatform, failureText } from "./platform";
import { App } from "./startup/App";
import "./styles.css";

function startPlatform(): { platform: Platform | null; failure?: string } {
  try {
    return { platform: createPagePlatform() };
  } catch (error) {
    console.error(error);
    return { platform: null, failure: failureText(error) };
  }
}

installPageBehaviour();
const { platform, failure } = startPlatform();
render(
  <App platform={platform} platformFailure={failure} startup={{ installPasswordHash: installWorkerPasswordHash }} />,
  document.getElementById("app")!,
);
