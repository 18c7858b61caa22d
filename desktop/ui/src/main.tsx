import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { startPage } from "./app/page";
import "./frame/frame.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App page={startPage()} />
  </StrictMode>,
);
