// Shared by the browser's own pages.
window.Vandrel = window.Vandrel || {};
