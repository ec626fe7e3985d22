// Runs in every site the customer opens. The host calls this function with the page
// settings and the window's token; new settings arrive through window[token].
(function (settings, token) {
  window[token] = function (next) { settings = next; };
})
