export { CallSearchView as LookupView } from "./CallSearchView";
