export { PropagationView } from "./PropagationView";
